// The simulator's objects named and valued by the MIB database as net-snmp's snmpwalk shows
// them, both reading the simulator's module and the base modules (with the system group from
// the test modules): its system group, and its device objects with their enumeration, display
// hint and units. snmpwalk reads the controller before and after our walk; a value that moved
// in between (the uptime, the counter, the temperature) is ours when it lies between the two.
// Where the test may, it runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "sim_process.h"
#include "snmp/mib_loader/mib_loader.h"
#include "snmpwalk_agreement.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();
const std::string kFolders[] = {(kSourceDir / "src/sim/mibs").string(),
                                (kSourceDir / "data/mibs").string(),
                                (kSourceDir / "tests/peers/mibs").string()};
constexpr const char* kCommunity = "quorin";
constexpr const char* kSnmpPort = "1161";

bool isolated = false;

// Outside a namespace of its own, each test process takes an address of its own.
std::string Address() {
  if (isolated) return "127.0.0.2";
  const int tag = static_cast<int>(getpid() % 60000);
  return "127." + std::to_string(100 + tag / 250) + "." + std::to_string(tag % 250) + ".2";
}

class SimMibNamesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimProcess({"--count", "1", "--first-address", Address(), "--http-port", "8080",
                           "--modbus-port", "1502", "--snmp-port", kSnmpPort, "--interval", "0"});
    started_ = sim_->WaitForLine("Ctrl+C stops.");
    loaded_ =
        new snmp::mib::LoadResult(snmp::mib::LoadModules({kFolders[0], kFolders[1], kFolders[2]}));
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(sim_->Stop(5s), 0) << sim_->Output();
    delete sim_;
    sim_ = nullptr;
    delete loaded_;
    loaded_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(started_) << sim_->Output();
    ASSERT_TRUE(loaded_->problems.empty()) << loaded_->problems.front().message;
  }

  static void ExpectAsSnmpwalk(const std::string& root, std::size_t count) {
    EXPECT_EQ(ExpectWalkAsSnmpwalk(*loaded_->database,
                                   kFolders[0] + ":" + kFolders[1] + ":" + kFolders[2], Address(),
                                   kSnmpPort, kCommunity, root),
              count)
        << root;
  }

  static inline SimProcess* sim_ = nullptr;
  static inline bool started_ = false;
  static inline snmp::mib::LoadResult* loaded_ = nullptr;
};

TEST_F(SimMibNamesTest, SystemGroupReadsAsSnmpwalkShowsIt) { ExpectAsSnmpwalk("1.3.6.1.2.1.1", 7); }

TEST_F(SimMibNamesTest, DeviceObjectsReadAsSnmpwalkShowsThem) {
  // Model, firmware, MAC address, temperature, counter and the eight outputs.
  ExpectAsSnmpwalk("1.3.6.1.4.1.38783", 13);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  isolated = testing_support::IsolateNetwork();
  return RUN_ALL_TESTS();
}
