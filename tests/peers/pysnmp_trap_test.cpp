// SNMPv3 notifications from pysnmp (Debian's python3-pysnmp4), which pads the scoped PDU to
// whole cipher blocks and beyond: each datagram is taken on a loopback socket of the test and
// read as the trap receiver reads it, with the run's users.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/socket.h"
#include "run_program.h"
#include "snmp/snmp_message.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_users.h"

namespace {

using namespace std::chrono_literals;
using snmp::AuthModes;
using snmp::PrivModes;

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kNotifications = 17;  // every padding length of a 16-octet block, and one more

struct PysnmpCase {
  const char* auth;
  AuthModes auth_mode;
  const char* priv;
  PrivModes priv_mode;
};

class PysnmpTrapTest : public testing::TestWithParam<PysnmpCase> {};

TEST_P(PysnmpTrapTest, EveryNotificationIsVerifiedAndDecrypted) {
  if (access(kPython, X_OK) != 0 ||
      testing_support::RunProgram(kPython, {kPython, "-c", "import pysnmp"}, {}, 20s).exit_code !=
          0) {
    GTEST_SKIP() << "pysnmp is not installed (Debian package python3-pysnmp4)";
  }
  const PysnmpCase& c = GetParam();
  net::UdpSocket capture;
  ASSERT_TRUE(capture.Bind("127.0.0.1", "0"));
  const testing_support::ProgramResult sender = testing_support::RunProgram(
      kPython,
      {kPython, KOVRAF_PYSNMP_NOTIFY, std::to_string(capture.LocalPort()), "ops", c.auth,
       "auth-pass-1", c.priv, "priv-pass-1", std::to_string(kNotifications)},
      {"PATH=/usr/bin:/bin"}, 60s);
  ASSERT_EQ(sender.exit_code, 0) << sender.output;

  snmp::UsmUserList users;
  users.Set({{"ops", c.auth_mode, "auth-pass-1", c.priv_mode, "priv-pass-1"}});
  snmp::UsmKeyCache keys(users);
  snmp::SnmpMessage record;
  std::string datagram;
  for (int i = 0; i < kNotifications; ++i) {
    SCOPED_TRACE("notification " + std::to_string(i));
    ASSERT_TRUE(capture.ReceiveDatagram(5000, datagram));
    ASSERT_TRUE(record.Decode(datagram, &keys)) << record.DecodeFailure;
    EXPECT_EQ(record.Security, snmp::UsmOutcome::Authenticated);
    EXPECT_EQ(record.DecryptedWith, c.priv_mode);
    ASSERT_EQ(record.VarbindCount(), 3);  // sysUpTime, snmpTrapOID, the value
    EXPECT_EQ(record.VarbindAt(2)->OID, "1.3.6.1.4.1.38783.1.0");
    EXPECT_EQ(record.VarbindAt(2)->Value, std::string(static_cast<std::size_t>(i), 'x'));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Privacy, PysnmpTrapTest,
    testing::Values(PysnmpCase{"SHA", AuthModes::AuthSHA1, "AES", PrivModes::PrivAES},
                    PysnmpCase{"MD5", AuthModes::AuthMD5, "DES", PrivModes::PrivDES}),
    [](const testing::TestParamInfo<PysnmpCase>& param_info) {
      return std::string(param_info.param.auth) + param_info.param.priv;
    });

}  // namespace
