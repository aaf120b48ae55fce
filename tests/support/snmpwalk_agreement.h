// Our walk named and valued by the MIB database beside net-snmp's snmpwalk over the same
// modules: snmpwalk reads the agent before and after our walk, and a value that moved in
// between (an uptime, a counter) is ours when it lies between the two.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "snmp/mib/oid_names.h"
#include "snmp/mib/value_render.h"
#include "snmp/oid_arcs.h"
#include "snmp/snmp_walk.h"

namespace testing_support {

// One object of a walk: its name and its value, without net-snmp's "TYPE: " before it.
struct ShownObject {
  std::string name;
  std::string value;
};
using ShownWalk = std::vector<ShownObject>;

// snmpwalk's lines "NAME = TYPE: VALUE"; a value over several lines goes on without " = ", and
// the end of the agent's MIB ("NAME = No more variables left ...") is no object. Of a time,
// "(150) 0:00:01.50", the ticks alone, as the database leaves them.
inline ShownWalk ParseSnmpwalk(const std::string& output) {
  ShownWalk walk;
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

// snmpwalk -v2c over `folders` (joined by ':') with no configuration of the machine's.
inline ShownWalk Snmpwalk(const std::string& folders, const std::string& community,
                          const std::string& target, const std::string& root) {
  char home[] = "/tmp/snmpwalk_home_XXXXXX";
  if (mkdtemp(home) == nullptr) return {};
  const ProgramResult result = RunProgram(
      "/usr/bin/snmpwalk",
      {"snmpwalk", "-v2c", "-c", community, "-M", folders, "-m", "ALL", target, root},
      {std::string("HOME=") + home, std::string("SNMPCONFPATH=") + home}, std::chrono::seconds(30));
  std::filesystem::remove_all(home);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return ParseSnmpwalk(result.output);
}

// Our walk (v2c), each row named and its value rendered by the database.
inline ShownWalk OurNamedWalk(const snmp::mib::Database& db, const std::string& host,
                              const std::string& port, const std::string& community,
                              const std::string& root) {
  snmp::SnmpCredentials credentials;
  credentials.community = community;
  snmp::SnmpSession session(host, port, credentials);
  ShownWalk walk;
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
inline std::optional<std::pair<long double, std::string>> SplitNumber(const std::string& text) {
  std::istringstream stream(text);
  long double number = 0;
  if (!(stream >> number)) return std::nullopt;
  std::string rest;
  std::getline(stream, rest, '\0');
  return std::pair{number, rest};
}

// Ours agrees with the two reads of net-snmp's when it is one of them or, where they differ,
// a number between them (a Counter32 may wrap in between).
inline bool Agrees(const std::string& before, const std::string& ours, const std::string& after) {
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

// Every object of ours has snmpwalk's name and a value that agrees with its two reads.
inline void ExpectAgreement(const ShownWalk& before, const ShownWalk& ours, const ShownWalk& after,
                            const std::string& root) {
  ASSERT_EQ(ours.size(), before.size()) << root;
  ASSERT_EQ(after.size(), before.size()) << root;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].name, before[i].name);
    EXPECT_TRUE(Agrees(before[i].value, ours[i].value, after[i].value))
        << before[i].name << ": ours \"" << ours[i].value << "\", net-snmp's \"" << before[i].value
        << "\" then \"" << after[i].value << "\"";
  }
}

// snmpwalk over `folders`, our walk, and snmpwalk again, of `root` at host:port; every object
// of ours agrees with the two reads. The number of objects snmpwalk listed.
inline std::size_t ExpectWalkAsSnmpwalk(const snmp::mib::Database& db, const std::string& folders,
                                        const std::string& host, const std::string& port,
                                        const std::string& community, const std::string& root) {
  const std::string target = host + ":" + port;
  const ShownWalk before = Snmpwalk(folders, community, target, root);
  const ShownWalk ours = OurNamedWalk(db, host, port, community, root);
  const ShownWalk after = Snmpwalk(folders, community, target, root);
  ExpectAgreement(before, ours, after, root);
  return before.size();
}

}  // namespace testing_support
