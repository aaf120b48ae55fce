// Names and values as the MIB database gives them beside net-snmp's snmpwalk, both reading the
// same modules (tests/peers/mibs, data/mibs) from the same snmpd on 127.0.0.1: the system group
// with sysORTable's OIDs, and ifTable and ifXTable with their enumerations, addresses, counters
// and times. snmpwalk reads the agent before and after our walk; a value that moved in between
// (an uptime, a counter) is ours when it lies between the two.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "snmp/mib_loader/mib_loader.h"
#include "snmpd_process.h"
#include "snmpwalk_agreement.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();
const std::string kFixtureModules = (kSourceDir / "tests/peers/mibs").string();
const std::string kBaseModules = (kSourceDir / "data/mibs").string();
constexpr const char* kCommunity = "quorin";

class MibRenderPeersTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SnmpdProcess::Installed()) return;
    agent_ = new SnmpdProcess;
    ready_ = agent_->Start(std::string("rocommunity ") + kCommunity +
                               " 127.0.0.1\nsysdescr Kovraf test agent\nsyscontact Lab desk\n"
                               "syslocation Rack 3\nsysname kovraf-peer\nsysservices 72\n",
                           kCommunity);
    loaded_ = new snmp::mib::LoadResult(snmp::mib::LoadModules({kFixtureModules, kBaseModules}));
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
    delete loaded_;
    loaded_ = nullptr;
  }
  void SetUp() override {
    if (!SnmpdProcess::Installed()) {
      GTEST_SKIP() << "net-snmp's agent is not installed (Debian package snmpd)";
    }
    ASSERT_TRUE(ready_) << "snmpd did not answer; its log is " << agent_->Log();
    ASSERT_TRUE(loaded_->problems.empty()) << loaded_->problems.front().message;
  }

  // Every row named and valued as snmpwalk shows it; `least` rows at least.
  static void ExpectAsSnmpwalk(const std::string& root, std::size_t least) {
    EXPECT_GE(ExpectWalkAsSnmpwalk(*loaded_->database, kFixtureModules + ":" + kBaseModules,
                                   "127.0.0.1", agent_->Port(), kCommunity, root),
              least)
        << root;
  }

  static inline SnmpdProcess* agent_ = nullptr;
  static inline bool ready_ = false;
  static inline snmp::mib::LoadResult* loaded_ = nullptr;
};

TEST_F(MibRenderPeersTest, SystemGroupReadsAsSnmpwalkShowsIt) {
  // Eight scalars and the ten rows of sysORTable's three columns.
  ExpectAsSnmpwalk("1.3.6.1.2.1.1", 38);
}

TEST_F(MibRenderPeersTest, InterfaceTableReadsAsSnmpwalkShowsIt) {
  // The loopback interface at least, in all of its 22 columns.
  ExpectAsSnmpwalk("1.3.6.1.2.1.2.2", 22);
}

TEST_F(MibRenderPeersTest, InterfaceExtensionsReadAsSnmpwalkShowsThem) {
  // A row that AUGMENTS ifEntry, 64-bit counters and TruthValue: the loopback's 19 columns.
  ExpectAsSnmpwalk("1.3.6.1.2.1.31.1.1", 19);
}

}  // namespace
