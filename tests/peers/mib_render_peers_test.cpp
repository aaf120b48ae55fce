// Names and values as the MIB database gives them beside net-snmp's snmpwalk, both reading the
// same modules (tests/peers/mibs, data/mibs) from the same snmpd on 127.0.0.1: the system group
// with sysORTable's OIDs, and ifTable and ifXTable with their enumerations, addresses, counters
// and times. snmpwalk reads the agent before and after our walk; a value that moved in between
// (an uptime, a counter) is ours when it lies between the two.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "snmp/mib/oid_names.h"
#include "snmp/mib/value_render.h"
#include "snmp/mib_loader/mib_loader.h"
#include "snmp/oid_arcs.h"
#include "snmp/snmp_walk.h"
#include "snmpd_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::SnmpdProcess;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();
const std::string kFixtureModules = (kSourceDir / "tests/peers/mibs").string();
const std::string kBaseModules = (kSourceDir / "data/mibs").string();
constexpr const char* kCommunity = "quorin";

// One object of a walk: its name and its value, without net-snmp's "TYPE: " before it.
struct Shown {
  std::string name;
  std::string value;
};
using Walk = std::vector<Shown>;

// snmpwalk's lines "NAME = TYPE: VALUE"; a value over several lines goes on without " = ", and
// the end of the agent's MIB ("NAME = No more variables left ...") is no object. Of a time,
// "(150) 0:00:01.50", the ticks alone, as the database leaves them.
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

// Our walk, each row named and its value rendered by the database.
Walk OurWalk(const snmp::mib::Database& db, const std::string& port, const std::string& root) {
  snmp::SnmpCredentials credentials;
  credentials.community = kCommunity;
  snmp::SnmpSession session("127.0.0.1", port, credentials);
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
// a number between them (a Counter32 may wrap in between).
bool Agrees(const std::string& before, const std::string& ours, const std::string& after) {
  if (ours == before || ours == after) return true;
  auto low = SplitNumber(before), mid = SplitNumber(ours), high = SplitNumber(after);
  if (!low || !mid || !high || low->second != mid->second || mid->second != high->second) {
    return false;
  }
  constexpr long double kWrap = 4294967296.0L;
  if (high->first < low->first) high->first += kWrap;
  if (mid->first < low->first) mid->first += kWrap;
  return low->first <= mid->first && mid->first <= high->first;
}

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

  // snmpwalk with the same modules and no configuration of the machine's.
  static Walk Snmpwalk(const std::string& root) {
    const fs::path home = agent_->Log().parent_path();
    const ProgramResult result = RunProgram(
        "/usr/bin/snmpwalk",
        {"snmpwalk", "-v2c", "-c", kCommunity, "-M", kFixtureModules + ":" + kBaseModules, "-m",
         "ALL", "127.0.0.1:" + agent_->Port(), root},
        {"HOME=" + home.string(), "SNMPCONFPATH=" + home.string()}, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    return ParseSnmpwalk(result.output);
  }

  // Every row named and valued as snmpwalk shows it; `least` rows at least.
  static void ExpectAsSnmpwalk(const std::string& root, std::size_t least) {
    const Walk before = Snmpwalk(root);
    const Walk ours = OurWalk(*loaded_->database, agent_->Port(), root);
    const Walk after = Snmpwalk(root);
    ASSERT_GE(before.size(), least) << root;
    ASSERT_EQ(ours.size(), before.size()) << root;
    ASSERT_EQ(after.size(), before.size()) << root;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].name, before[i].name);
      EXPECT_TRUE(Agrees(before[i].value, ours[i].value, after[i].value))
          << before[i].name << ": ours \"" << ours[i].value << "\", net-snmp's \""
          << before[i].value << "\" then \"" << after[i].value << "\"";
    }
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
