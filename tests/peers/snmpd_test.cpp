// SNMP Get and Set against net-snmp's agent: snmpd runs on 127.0.0.1 at a free high port
// with its own configuration (read community "quorin", write community "tesmald"), no
// system configuration and its own persistent directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "komumikacna/net/socket.h"
#include "snmp/snmp_get_set.h"
#include "snmp/snmp_request.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr const char* kSnmpd = "/usr/sbin/snmpd";
constexpr const char* kSysDescr = "Kovraf test agent";

std::string FreeUdpPort() {
  komumikacna::net::UdpSocket probe;
  if (!probe.Bind("127.0.0.1", "0")) return {};
  return std::to_string(probe.LocalPort());
}

class SnmpdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(kSnmpd, X_OK) != 0) return;
    char pattern[] = "/tmp/kovraf-snmpd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    port_ = FreeUdpPort();
    std::ofstream(directory_ / "snmpd.conf")
        << "agentaddress udp:127.0.0.1:" << port_ << "\n"
        << "rocommunity quorin 127.0.0.1\n"
        << "rwcommunity tesmald 127.0.0.1\n"
        << "sysdescr " << kSysDescr << "\n";  // sysContact stays writable: not fixed here

    const std::string config = (directory_ / "snmpd.conf").string();
    const std::string log = (directory_ / "snmpd.log").string();
    std::vector<std::string> args{kSnmpd, "-f", "-C", "-c", config, "-Lf", log};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"SNMP_PERSISTENT_DIR=" + (directory_ / "persist").string(),
                                 "MIBS=", "PATH=/usr/sbin:/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, kSnmpd, nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    if (pid_ > 0) ready_ = WaitUntilAnswering();
  }

  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      pid_ = 0;
    }
    if (!directory_.empty()) fs::remove_all(directory_);
  }

  // The agent answers once its configuration is read; ask, a bounded number of times.
  static bool WaitUntilAnswering() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        pid_ = 0;
        return false;
      }
      snmp::SnmpRequest probe;
      probe.TargetPort = port_;
      probe.Timeout = 200;
      probe.Query.Version = snmp::kVersion2c;
      probe.Query.PDUType = snmp::kPduGetRequest;
      probe.Query.AddVarbind("1.3.6.1.2.1.1.1.0", "", snmp::kTypeNull);
      if (probe.SendRequest()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void SetUp() override {
    if (access(kSnmpd, X_OK) != 0) {
      GTEST_SKIP() << "net-snmp's agent " << kSnmpd << " is not installed (Debian package snmpd)";
    }
    ASSERT_TRUE(ready_) << "snmpd did not answer on 127.0.0.1:" << port_ << "; its log is "
                        << (directory_ / "snmpd.log");
  }

  static snmp::SnmpPageInput Input(const char* oid_prefix, const char* oid_id) {
    snmp::SnmpPageInput input;
    input.address = "127.0.0.1";
    input.port = port_;
    input.oid_prefix = oid_prefix;
    input.oid_id = oid_id;
    input.read_community = "quorin";
    input.write_community = "tesmald";
    return input;
  }

  // A report without its time line (checked by the core tests).
  static Lines Report(const Lines& lines) { return Lines(lines.begin() + 1, lines.end()); }

  static std::string From(const char* oid) {
    return std::string(oid) + "\tFrom: 127.0.0.1:" + port_;
  }
  static std::string To(const char* oid) { return std::string(oid) + "\tTo: 127.0.0.1:" + port_; }

  static inline pid_t pid_ = 0;
  static inline fs::path directory_;
  static inline std::string port_;
  static inline bool ready_ = false;
};

TEST_F(SnmpdTest, GetListsTheValueOfSysDescr) {
  EXPECT_EQ(Report(snmp::SnmpGetAction(Input("1.3.6.1.2.1.1.", "1.0"))),
            (Lines{"SNMP Get:\t" + From("1.3.6.1.2.1.1.1.0"),
                   std::string("Response MIB 0:\t") + kSysDescr, ""}));
}

TEST_F(SnmpdTest, GetOfAnAbsentObjectListsTheEmptyNoSuchObjectValue) {
  EXPECT_EQ(Report(snmp::SnmpGetAction(Input("1.3.6.1.4.1.38783.", "5.1.1.0"))),
            (Lines{"SNMP Get:\t" + From("1.3.6.1.4.1.38783.5.1.1.0"), "Response MIB 0:\t", ""}));
}

TEST_F(SnmpdTest, SetOfOctetsIsReportedAndReadBack) {
  snmp::SnmpPageInput input = Input("1.3.6.1.2.1.1.", "4.0");  // sysContact.0
  input.value = "Kovraf lab, rack 3";
  input.value_type_position = 2;  // OCTSTR
  EXPECT_EQ(Report(snmp::SnmpSetAction(input)),
            (Lines{"SNMP Set:\t" + To("1.3.6.1.2.1.1.4.0"), "SNMP Response:\tKovraf lab, rack 3",
                   "Response MIB 0:\tKovraf lab, rack 3", ""}));
  EXPECT_EQ(Report(snmp::SnmpGetAction(input)),
            (Lines{"SNMP Get:\t" + From("1.3.6.1.2.1.1.4.0"), "Response MIB 0:\tKovraf lab, rack 3",
                   ""}));
}

TEST_F(SnmpdTest, SetWithTheWrongTypeCountsAsSuccessAndListsTheReply) {
  snmp::SnmpPageInput input = Input("1.3.6.1.2.1.1.", "4.0");
  input.value = "1";
  input.value_type_position = 1;  // INTEGER where the agent wants octets: wrongType
  EXPECT_EQ(Report(snmp::SnmpSetAction(input)),
            (Lines{"SNMP Set:\t" + To("1.3.6.1.2.1.1.4.0"), "SNMP Response:\t1",
                   "Response MIB 0:\t1", ""}));
}

TEST_F(SnmpdTest, UnknownCommunityGetsNoAnswer) {
  // The agent drops a request with a community it does not know: the wait runs out.
  snmp::SnmpRequest request;
  request.TargetPort = port_;
  request.Timeout = 500;
  request.Query.Version = snmp::kVersion2c;
  request.Query.PDUType = snmp::kPduSetRequest;
  request.Query.Community = "unknown";
  request.Query.AddVarbind("1.3.6.1.2.1.1.4.0", "x", snmp::kTypeOctetString);
  EXPECT_FALSE(request.SendRequest());
  EXPECT_EQ(request.HostIP, "0.0.0.0");
}

}  // namespace
