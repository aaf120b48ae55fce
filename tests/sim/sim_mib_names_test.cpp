// The simulator's objects named and valued by the MIB database as net-snmp's snmpwalk shows
// them, both reading the simulator's module and the base modules (with the system group from
// the test modules): its system group, and its device objects with their enumeration, display
// hint and units. snmpwalk reads the controller before and after our walk; a value that moved
// in between (the uptime, the counter, the temperature) is ours when it lies between the two.
// Where the test may, it runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "sim_process.h"
#include "snmp/mib/oid_names.h"
#include "snmp/mib/value_render.h"
#include "snmp/mib_loader/mib_loader.h"
#include "snmp/oid_arcs.h"
#include "snmp/snmp_walk.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::SimProcess;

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

struct Shown {
  std::string name;
  std::string value;
};
using Walk = std::vector<Shown>;

// snmpwalk's lines "NAME = TYPE: VALUE" without "TYPE: "; the end of the agent's MIB is no
// object, and of a time, "(150) 0:00:01.50", the ticks alone, as the database leaves them.
Walk ParseSnmpwalk(const std::string& output) {
  Walk walk;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos) {
      if (!walk.empty()) walk.back().value += "\n" + line;
      continue;
    }
    const std::size_t colon = line.find(':', equals);
    if (colon == std::string::npos || line.find(' ', equals + 3) < colon) continue;
    const std::string type = line.substr(equals + 3, colon - equals - 3);
    std::string value = line.substr(std::min(colon + 2, line.size()));
    if (type == "Timeticks") value = value.substr(1, value.find(')') - 1);
    walk.push_back({line.substr(0, equals), value});
  }
  return walk;
}

// A leading number and what follows it: "150", "21.4 degrees Celsius".
std::optional<std::pair<long double, std::string>> SplitNumber(const std::string& text) {
  std::istringstream stream(text);
  long double number = 0;
  if (!(stream >> number)) return std::nullopt;
  std::string rest;
  std::getline(stream, rest, '\0');
  return std::pair{number, rest};
}

// Ours agrees with the two reads of net-snmp's when it is one of them or, where they differ,
// a number between them.
bool Agrees(const std::string& before, const std::string& ours, const std::string& after) {
  if (ours == before || ours == after) return true;
  const auto low = SplitNumber(before), mid = SplitNumber(ours), high = SplitNumber(after);
  return low && mid && high && low->second == mid->second && mid->second == high->second &&
         std::min(low->first, high->first) <= mid->first &&
         mid->first <= std::max(low->first, high->first);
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

  static Walk Snmpwalk(const std::string& root) {
    char home[] = "/tmp/sim_mib_names_XXXXXX";
    if (mkdtemp(home) == nullptr) return {};
    const ProgramResult result =
        RunProgram("/usr/bin/snmpwalk",
                   {"snmpwalk", "-v2c", "-c", kCommunity, "-M",
                    kFolders[0] + ":" + kFolders[1] + ":" + kFolders[2], "-m", "ALL",
                    Address() + ":" + kSnmpPort, root},
                   {std::string("HOME=") + home, std::string("SNMPCONFPATH=") + home}, 30s);
    fs::remove_all(home);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return ParseSnmpwalk(result.output);
  }

  static Walk OurWalk(const std::string& root) {
    const snmp::mib::Database& db = *loaded_->database;
    snmp::SnmpCredentials credentials;
    credentials.community = kCommunity;
    snmp::SnmpSession session(Address(), kSnmpPort, credentials);
    Walk walk;
    const snmp::WalkOutcome outcome =
        snmp::WalkSubtree(session, root, [&](const std::vector<snmp::WalkRow>& rows) {
          for (const snmp::WalkRow& row : rows) {
            const snmp::OidArcs arcs = snmp::ArcsOf(row.oid);
            walk.push_back(
                {snmp::mib::NameOf(db, arcs),
                 snmp::mib::RenderValue(db, db.Deepest(arcs).node, row.type_code, row.value)});
          }
        });
    EXPECT_EQ(outcome.failure, "") << root;
    return walk;
  }

  static void ExpectAsSnmpwalk(const std::string& root, std::size_t count) {
    const Walk before = Snmpwalk(root);
    const Walk ours = OurWalk(root);
    const Walk after = Snmpwalk(root);
    ASSERT_EQ(before.size(), count) << root;
    ASSERT_EQ(ours.size(), count) << root;
    ASSERT_EQ(after.size(), count) << root;
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(ours[i].name, before[i].name);
      EXPECT_TRUE(Agrees(before[i].value, ours[i].value, after[i].value))
          << before[i].name << ": ours \"" << ours[i].value << "\", net-snmp's \""
          << before[i].value << "\" then \"" << after[i].value << "\"";
    }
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
