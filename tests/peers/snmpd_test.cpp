// SNMP Get and Set against net-snmp's agent: snmpd runs on 127.0.0.1 at a free high port
// with its own configuration (read community "quorin", write community "tesmald"), no
// system configuration and its own persistent directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmp/snmp_get_set.h"
#include "snmp/snmp_session.h"
#include "snmpd_process.h"

namespace {

using testing_support::SnmpdProcess;
using Lines = std::vector<std::string>;

constexpr const char* kSysDescr = "Kovraf test agent";

class SnmpdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SnmpdProcess::Installed()) return;
    agent_ = new SnmpdProcess;
    // sysContact stays writable: not fixed here.
    ready_ = agent_->Start(
        "rocommunity quorin 127.0.0.1\nrwcommunity tesmald 127.0.0.1\n"
        "sysdescr " +
            std::string(kSysDescr) + "\n",
        "quorin");
    port_ = agent_->Port();
  }

  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  void SetUp() override {
    if (!SnmpdProcess::Installed()) {
      GTEST_SKIP() << "net-snmp's agent is not installed (Debian package snmpd)";
    }
    ASSERT_TRUE(ready_) << "snmpd did not answer on 127.0.0.1:" << port_ << "; its log is "
                        << agent_->Log();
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

  static inline SnmpdProcess* agent_ = nullptr;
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
  snmp::SnmpCredentials credentials;
  credentials.community = "unknown";
  snmp::SnmpSession session("127.0.0.1", port_, credentials, 500);
  snmp::SnmpMessage query;
  query.PDUType = snmp::kPduSetRequest;
  query.AddVarbind("1.3.6.1.2.1.1.4.0", "x", snmp::kTypeOctetString);
  snmp::SnmpMessage reply;
  EXPECT_EQ(session.Exchange(query, reply), "no reply within 500 ms");
  EXPECT_EQ(session.HostIP(), "0.0.0.0");
}

}  // namespace
