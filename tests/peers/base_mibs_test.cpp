// The MIB modules that come with the program (data/mibs) and the simulator's module, read by
// two independent parsers: net-snmp's loads them and its own modules over them without an
// error, pysmi compiles each of them, and both put every node at the same OID, where the SMI
// and the simulator put it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim/notifications.h"
#include "sim/snmp_agent.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;
using testing_support::RunProgram;

// Three parent steps from tests/peers/base_mibs_test.cpp lead to the root of the source tree. The
// path is fixed when the test is compiled, so the tree must still be there when it runs.
const std::string kSourceDir =
    fs::path(__FILE__).parent_path().parent_path().parent_path().string();
const std::string kBaseModules = kSourceDir + "/data/mibs";
const std::string kSimModules = kSourceDir + "/src/sim/mibs";
// The -M option takes folders separated by colons; without a leading "+" they replace net-snmp's
// default search path.
const std::string kFolders = kBaseModules + ":/usr/share/snmp/mibs:" + kSimModules;
constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has python3-pysmi

// Owns a new folder and deletes it with all its content at the end of the scope. Do not copy an
// instance: the first copy destroyed would remove the folder under the other.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
    // literal.
    char name[] = "/tmp/base_mibs_test_XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Blank lines are dropped, so callers can count the lines as results.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// snmptranslate over every folder, with its own home so that no configuration of the machine
// takes part.
ProgramResult Snmptranslate(std::vector<std::string> arguments) {
  const TempFolder home;
  // The argument vector includes the program's own name, which comes first. The common options go
  // in front of the caller's; the parameter is a copy, so the caller's own list stays unchanged.
  arguments.insert(arguments.begin(), {"snmptranslate", "-M", kFolders, "-m", "ALL"});
  return RunProgram("/usr/bin/snmptranslate", std::move(arguments), {"HOME=" + home.Path()},
                    std::chrono::seconds(60));
}

// What pysmi made of data/mibs and src/sim/mibs: each module's status, each node's OID and
// each textual convention's hint and values. One run serves every test.
struct PysmiView {
  // Kept so that a failed test can print the output.
  ProgramResult run;
  std::map<std::string, std::string> modules;      // name -> status
  std::map<std::string, std::string> nodes;        // MODULE::name -> OID
  std::map<std::string, std::string> conventions;  // MODULE::Name -> "hint=... values=..."
};

const PysmiView& Pysmi() {
  // A static local is set once, on the first call, and the tests share it. The output folder can
  // go when the lambda returns, since the maps are filled from the printed lines alone.
  static const PysmiView view = [] {
    const TempFolder out;
    PysmiView v;
    v.run = RunProgram(kPython,
                       {"python3", kSourceDir + "/tests/peers/pysmi_compile.py", out.Path(),
                        kBaseModules, kSimModules},
                       {"HOME=" + out.Path()}, std::chrono::seconds(120));
    // A line is a kind, a name and the rest. For example "convention
    // KOVRAF-SIM-MIB::KovrafSimTenthsCelsius hint=d-1 values=" is stored under the name with the
    // text "hint=d-1 values=". Lines of another kind are ignored.
    for (const std::string& line : Lines(v.run.output)) {
      std::istringstream words(line);
      std::string kind, name, rest;
      words >> kind >> name;
      std::getline(words >> std::ws, rest);
      // The status is the first word of the rest; with no space in it, find gives npos and substr
      // keeps the whole text.
      if (kind == "module") v.modules[name] = rest.substr(0, rest.find(' '));
      if (kind == "node") v.nodes[name] = rest;
      if (kind == "convention") v.conventions[name] = rest;
    }
    return v;
  }();
  return view;
}

TEST(BaseMibs, NetSnmpLoadsEveryModuleWithoutAnErrorOrWarning) {
  // At the detailed level the parser warns of every row's SEQUENCE type, which it never
  // translates, in net-snmp's modules as in any; every other message is a fault.
  const ProgramResult result = Snmptranslate({"-PW", "-On", "SNMPv2-SMI::zeroDotZero"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Used with regex_match, which must cover the whole line, so a message that merely contains this
  // wording is not skipped.
  const std::regex row_type(
      R"(Warning: No known translation for type \(\w+Entry\): At line \d+ in .+)");
  std::vector<std::string> translated;
  for (const std::string& line : Lines(result.output)) {
    if (std::regex_match(line, row_type)) continue;
    translated.push_back(line);
  }
  // What is left must be the one translated OID, so another message in the output fails the test
  // even when the exit code is 0.
  EXPECT_EQ(translated, std::vector<std::string>{".0.0"}) << result.output;
}

TEST(BaseMibs, PysmiCompilesEveryModule) {
  const PysmiView& pysmi = Pysmi();
  EXPECT_EQ(pysmi.run.exit_code, 0) << pysmi.run.output;
  for (const char* module :
       {"SNMPv2-SMI", "SNMPv2-TC", "SNMPv2-CONF", "RFC1155-SMI", "RFC-1212", "RFC-1215", "HCNUM-TC",
        "INET-ADDRESS-MIB", "SNMP-FRAMEWORK-MIB", "SNMP-VIEW-BASED-ACM-MIB", "KOVRAF-SIM-MIB"}) {
    const auto found = pysmi.modules.find(module);
    // A module missing from pysmi's report shows as a readable mismatch, and the end iterator is
    // not dereferenced.
    const std::string status = found == pysmi.modules.end() ? "(not found)" : found->second;
    EXPECT_EQ(status, "compiled") << module << "\n" << pysmi.run.output;
  }
}

TEST(BaseMibs, NetSnmpPutsEveryNodeWherePysmiPutsIt) {
  const PysmiView& pysmi = Pysmi();
  // Both lists below are built from pysmi's nodes, so without a floor a nearly empty result would
  // let the comparison pass on very little.
  ASSERT_GT(pysmi.nodes.size(), 100u) << pysmi.run.output;
  std::vector<std::string> arguments = {"-On"};
  std::vector<std::string> expected;
  // One run translates all the names. Its lines are taken in argument order, so entry i of
  // expected belongs to line i; -On prints a leading dot, which is added here to pysmi's OIDs.
  for (const auto& [name, oid] : pysmi.nodes) {
    arguments.push_back(name);
    expected.push_back("." + oid);
  }
  const ProgramResult result = Snmptranslate(arguments);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> translated = Lines(result.output);
  // The sizes must agree before the loop indexes both lists; an extra line would also shift the
  // pairs after it.
  ASSERT_EQ(translated.size(), expected.size()) << result.output;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // arguments[0] is "-On", so the name of entry i is at i + 1.
    EXPECT_EQ(translated[i], expected[i]) << arguments[i + 1];
  }
}

TEST(BaseMibs, NodesSitWhereTheSmiAndTheSimulatorPutThem) {
  // The expected OIDs of the simulator's nodes come from its own constants, so moving its
  // enterprise node without changing the module, or the reverse, fails here.
  const std::string enterprise(sim::kEnterpriseOid);
  const std::map<std::string, std::string> expected = {
      {"SNMPv2-SMI::zeroDotZero", "0.0"},
      {"SNMPv2-SMI::internet", "1.3.6.1"},
      {"SNMPv2-SMI::mib-2", "1.3.6.1.2.1"},
      {"SNMPv2-SMI::transmission", "1.3.6.1.2.1.10"},
      {"SNMPv2-SMI::enterprises", "1.3.6.1.4.1"},
      {"SNMPv2-SMI::security", "1.3.6.1.5"},
      {"SNMPv2-SMI::snmpDomains", "1.3.6.1.6.1"},
      {"SNMPv2-SMI::snmpProxys", "1.3.6.1.6.2"},
      {"SNMPv2-SMI::snmpModules", "1.3.6.1.6.3"},
      {"RFC1155-SMI::enterprises", "1.3.6.1.4.1"},
      {"HCNUM-TC::hcnumTC", "1.3.6.1.2.1.78"},
      {"INET-ADDRESS-MIB::inetAddressMIB", "1.3.6.1.2.1.76"},
      {"SNMP-FRAMEWORK-MIB::snmpEngineID", "1.3.6.1.6.3.10.2.1.1"},
      {"SNMP-VIEW-BASED-ACM-MIB::vacmAccessSecurityLevel", "1.3.6.1.6.3.16.1.4.1.3"},
      {"SNMP-VIEW-BASED-ACM-MIB::vacmViewTreeFamilyStatus", "1.3.6.1.6.3.16.1.5.2.1.6"},
      // The agent answers sysObjectID with the enterprise node and each object at ".0".
      {"KOVRAF-SIM-MIB::kovrafSimMIB", enterprise},
      {"KOVRAF-SIM-MIB::kovrafSimModel", enterprise + ".1.1"},
      {"KOVRAF-SIM-MIB::kovrafSimFirmware", enterprise + ".1.2"},
      {"KOVRAF-SIM-MIB::kovrafSimMacAddress", enterprise + ".1.3"},
      {"KOVRAF-SIM-MIB::kovrafSimTemperature", enterprise + ".3.1"},
      {"KOVRAF-SIM-MIB::kovrafSimCounter", enterprise + ".3.2"},
      {"KOVRAF-SIM-MIB::kovrafSimOutput1", enterprise + ".5.1.1"},
      {"KOVRAF-SIM-MIB::kovrafSimOutput8", enterprise + ".5.1.8"},
      {"KOVRAF-SIM-MIB::kovrafSimStatus", sim::kStatusTrapOid},
  };
  const PysmiView& pysmi = Pysmi();
  for (const auto& [name, oid] : expected) {
    const auto found = pysmi.nodes.find(name);
    // ASSERT and not EXPECT, because the next line dereferences the iterator.
    ASSERT_NE(found, pysmi.nodes.end()) << name << "\n" << pysmi.run.output;
    EXPECT_EQ(found->second, oid) << name;
  }
}

TEST(BaseMibs, TextualConventionsHaveTheirHintsAndValues) {
  // The strings are compared whole: both labels are present even when empty, and values are listed
  // as name(number) with commas and no spaces, so an added or reordered value fails too.
  const std::map<std::string, std::string> expected = {
      {"SNMPv2-TC::DisplayString", "hint=255a values="},
      {"SNMPv2-TC::PhysAddress", "hint=1x: values="},
      {"SNMPv2-TC::MacAddress", "hint=1x: values="},
      {"SNMPv2-TC::TruthValue", "hint= values=true(1),false(2)"},
      {"SNMPv2-TC::TestAndIncr", "hint= values="},
      {"SNMPv2-TC::AutonomousType", "hint= values="},
      {"SNMPv2-TC::InstancePointer", "hint= values="},
      {"SNMPv2-TC::VariablePointer", "hint= values="},
      {"SNMPv2-TC::RowPointer", "hint= values="},
      {"SNMPv2-TC::RowStatus",
       "hint= values=active(1),notInService(2),notReady(3),"
       "createAndGo(4),createAndWait(5),destroy(6)"},
      {"SNMPv2-TC::TimeStamp", "hint= values="},
      {"SNMPv2-TC::TimeInterval", "hint= values="},
      {"SNMPv2-TC::DateAndTime", "hint=2d-1d-1d,1d:1d:1d.1d,1a1d:1d values="},
      {"SNMPv2-TC::StorageType",
       "hint= values=other(1),volatile(2),nonVolatile(3),permanent(4),readOnly(5)"},
      {"SNMPv2-TC::TDomain", "hint= values="},
      {"SNMPv2-TC::TAddress", "hint= values="},
      {"SNMP-FRAMEWORK-MIB::SnmpAdminString", "hint=255t values="},
      {"SNMP-FRAMEWORK-MIB::SnmpSecurityLevel",
       "hint= values=noAuthNoPriv(1),authNoPriv(2),authPriv(3)"},
      {"INET-ADDRESS-MIB::InetAddressIPv6", "hint=2x:2x:2x:2x:2x:2x:2x:2x values="},
      {"KOVRAF-SIM-MIB::KovrafSimTenthsCelsius", "hint=d-1 values="},
      {"KOVRAF-SIM-MIB::KovrafSimOutputState", "hint= values=off(0),on(1)"},
  };
  const PysmiView& pysmi = Pysmi();
  for (const auto& [name, convention] : expected) {
    const auto found = pysmi.conventions.find(name);
    ASSERT_NE(found, pysmi.conventions.end()) << name << "\n" << pysmi.run.output;
    EXPECT_EQ(found->second, convention) << name;
  }
}

// net-snmp reads the same hint and units that its snmpwalk renders the temperature with.
TEST(BaseMibs, NetSnmpShowsTheTemperatureInDegrees) {
  const ProgramResult result = Snmptranslate({"-Td", "KOVRAF-SIM-MIB::kovrafSimTemperature"});
  ASSERT_EQ(result.exit_code, 0) << result.output;
  // The tabs are part of the match. The hint "d-1" puts one decimal place into an integer, so 215
  // reads as 21.5.
  EXPECT_NE(result.output.find("DISPLAY-HINT\t\"d-1\""), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("UNITS\t\t\"degrees Celsius\""), std::string::npos) << result.output;
}

}  // namespace
