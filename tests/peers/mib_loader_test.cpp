// MIB modules loaded into our database against net-snmp's snmptranslate over the same
// folders, and a folder with broken modules: each fault named with its file and line, the
// rest loaded.
#include "snmp/mib_loader/mib_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "snmp/mib/oid_names.h"
#include "snmp/mib_loader/loader_thread.h"

namespace snmp::mib {
namespace {

namespace fs = std::filesystem;

// Three steps up from tests/peers/mib_loader_test.cpp give the source root, so moving this file to
// another depth breaks the paths built from it.
const std::string kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path().string();
const std::string kBaseModules = kSourceDir + "/data/mibs";
const std::string kNetSnmpModules = "/usr/share/snmp/mibs";

// Owns a directory of its own under /tmp and removes it with all its contents at the end of the
// scope. Tests declare it first, so it outlives the load results that read from it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/mib_loader_test_XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path_); }
  // Replaces a file that already has this name, which the reload test relies on. The temporary
  // stream is closed at the end of the statement, so the text is on disk before a loader reads it.
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(path_ + "/" + file) << text;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A module whose identity `id` sits at enterprises.`arc`.
std::string Module(const std::string& name, const std::string& id, const std::string& last_updated,
                   const std::string& body, int arc = 99999) {
  return name + " DEFINITIONS ::= BEGIN\n"
         "IMPORTS MODULE-IDENTITY, OBJECT-TYPE, Integer32, enterprises FROM SNMPv2-SMI\n"
         "  TEXTUAL-CONVENTION, DisplayString FROM SNMPv2-TC;\n" +
         id + " MODULE-IDENTITY\n  LAST-UPDATED \"" + last_updated +
         "\"\n  ORGANIZATION \"t\"\n  CONTACT-INFO \"t\"\n  DESCRIPTION \"t\"\n"
         "  ::= { enterprises " + std::to_string(arc) + " }\n" +
         body + "END\n";
}

// Uses DisplayString, which Module() imports for its body. The text ends in a newline, so several
// definitions can be joined and the closing END still starts a line.
std::string Scalar(const std::string& name, const std::string& parent, int arc) {
  return name + " OBJECT-TYPE\n  SYNTAX DisplayString\n  MAX-ACCESS read-only\n  STATUS current\n"
         "  DESCRIPTION \"t\"\n  ::= { " + parent + " " + std::to_string(arc) + " }\n";
}

// File and line must match exactly, while `words` may stand anywhere in the message, so a message
// can be reworded as long as it still names the culprit.
bool HasProblem(const LoadResult& result, const std::string& file, int line,
                const std::string& words) {
  for (const LoadProblem& problem : result.problems) {
    if (problem.file == file && problem.line == line &&
        problem.message.find(words) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// One "file:line: message" row per problem, streamed into failed checks so that the log shows what
// the loader did report.
std::string Listed(const LoadResult& result) {
  std::string text;
  for (const LoadProblem& p : result.problems) {
    text += p.file + ":" + std::to_string(p.line) + ": " + p.message + "\n";
  }
  return text;
}

TEST(MibLoader, BrokenFolderListsEachFaultWithFileAndLineAndLoadsTheRest) {
  TempFolder folder;
  // Found by the name in its header, whatever the file is called.
  folder.Write("good.my",
               Module("GOOD-MIB", "goodId", "202401010000Z",
                      "ShortName ::= TEXTUAL-CONVENTION\n  STATUS current\n  DESCRIPTION \"t\"\n"
                      "  SYNTAX DisplayString (SIZE (0..8))\n" +
                          Scalar("goodName", "goodId", 1) +
                          "goodShort OBJECT-TYPE\n  SYNTAX ShortName\n  MAX-ACCESS read-only\n"
                          "  STATUS current\n  DESCRIPTION \"t\"\n  ::= { goodId 2 }\n"));
  // Line 12: a clause the grammar does not have.
  folder.Write("SYNTAX-MIB.txt", Module("SYNTAX-MIB", "syntaxId", "202401010000Z",
                                        "syntaxName OBJECT-TYPE\n  SYNTAX DisplayString\n"
                                        "  MAX-ACCES read-only\n  STATUS current\n"
                                        "  DESCRIPTION \"t\"\n  ::= { syntaxId 1 }\n"));
  // Written out by hand, because Module() has no place for a bad import. The import that cannot be
  // resolved stands on the third line, which is the line checked below.
  folder.Write("IMPORT-MIB.txt",
               "IMPORT-MIB DEFINITIONS ::= BEGIN\n"
               "IMPORTS OBJECT-TYPE, enterprises FROM SNMPv2-SMI\n"
               "  missingThing FROM NOWHERE-MIB;\n" +
                   Scalar("importName", "enterprises", 99998) + "END\n");
  // Two copies of one module: the newer wins wherever it is found.
  folder.Write("a-copy.txt",
               Module("TWICE-MIB", "twiceId", "202001010000Z", Scalar("oldName", "twiceId", 1), 99996));
  // LAST-UPDATED decides: 202402020000Z here against 202001010000Z in a-copy.txt. The two copies
  // put their scalar at different arcs, 1 and 2, so a merge of both would show as an extra name.
  folder.Write("b-copy.txt",
               Module("TWICE-MIB", "twiceId", "202402020000Z", Scalar("newName", "twiceId", 2), 99996));
  // Another module naming GOOD-MIB's object again: both names lead to it.
  folder.Write("OTHER-MIB.txt",
               Module("OTHER-MIB", "otherId", "202401010000Z", Scalar("otherName", "otherId", 1)));
  folder.Write("notes.txt", "Not a module at all.\n");

  // The fixtures import from modules such as SNMPv2-SMI that the temporary folder does not hold,
  // so the base folder has to be loaded with it.
  const LoadResult result = LoadModules({folder.Path(), kBaseModules});
  const Database& db = *result.database;

  // Nine lines from Module(), then "syntaxName OBJECT-TYPE" on 10, SYNTAX on 11 and the misspelt
  // clause on 12.
  EXPECT_TRUE(HasProblem(result, folder.Path() + "/SYNTAX-MIB.txt", 12, "MAX-ACCES")) << Listed(result);
  EXPECT_TRUE(HasProblem(result, folder.Path() + "/IMPORT-MIB.txt", 3, "NOWHERE-MIB"))
      << Listed(result);
  // The problem is filed against the copy that lost, at its first line, and its message names the
  // file that won.
  EXPECT_TRUE(HasProblem(result, folder.Path() + "/a-copy.txt", 1, "b-copy.txt")) << Listed(result);

  EXPECT_NE(db.Find("GOOD-MIB::goodName"), kNoNode);
  // goodId and otherId both take the default arc 99999 and both scalars take arc 1, so the two
  // names share the OID 1.3.6.1.4.1.99999.1 and must give one node.
  EXPECT_EQ(db.Find("OTHER-MIB::otherName"), db.Find("goodName"));
  EXPECT_NE(db.Find("newName"), kNoNode);
  EXPECT_EQ(db.Find("oldName"), kNoNode);
  // The module with the missing import still gives what does not depend on it.
  EXPECT_NE(db.Find("importName"), kNoNode);
  const Node& good = db.At(db.Find("goodName"));
  // OTHER-MIB names this same node too, yet the node still belongs to GOOD-MIB and its file.
  EXPECT_EQ(db.ModuleOf(good).file, folder.Path() + "/good.my");
  // The date is kept without its closing Z.
  EXPECT_EQ(db.ModuleOf(good).last_updated, "202401010000");
  // A convention defined by another keeps the whole chain, and the hint it inherits.
  const Node& short_name = db.At(db.Find("goodShort"));
  // The order runs from the convention the object names to the one beneath it. ShortName states no
  // hint of its own, so "255a" can only come from DisplayString.
  EXPECT_EQ(short_name.conventions, (std::vector<std::string>{"ShortName", "DisplayString"}));
  EXPECT_EQ(short_name.display_hint, "255a");
}

// An SMIv1 module under its old import names, with a TRAP-TYPE: the trap sits at
// enterprise.0.specific, where RFC 3584 maps an SNMPv1 trap.
TEST(MibLoader, ReadsSmiV1ModulesUnderTheirOldNames) {
  TempFolder folder;
  // SMIv1 wording throughout: ACCESS in place of MAX-ACCESS, status mandatory, and a trap given by
  // a bare number with its ENTERPRISE. The enumeration starts at 0, so a zero value has to be kept
  // as well.
  folder.Write("OLD-MIB.txt",
               "OLD-MIB DEFINITIONS ::= BEGIN\n"
               "IMPORTS enterprises FROM RFC1065-SMI\n"
               "  OBJECT-TYPE FROM RFC-1212\n"
               "  TRAP-TYPE FROM RFC-1215\n"
               "  DisplayString FROM RFC1213-MIB;\n"
               "oldCompany OBJECT IDENTIFIER ::= { enterprises 99997 }\n"
               "oldLabel OBJECT-TYPE\n  SYNTAX INTEGER { off(0), on(1) }\n  ACCESS read-write\n"
               "  STATUS mandatory\n  DESCRIPTION \"t\"\n  ::= { oldCompany 1 }\n"
               "oldAlarm TRAP-TYPE\n  ENTERPRISE oldCompany\n  VARIABLES { oldLabel }\n"
               "  DESCRIPTION \"t\"\n  ::= 7\n"
               "END\n");
  const LoadResult result = LoadModules({folder.Path(), kBaseModules});
  const Database& db = *result.database;
  const NodeId label = db.Find("OLD-MIB::oldLabel");
  ASSERT_NE(label, kNoNode) << Listed(result);
  EXPECT_EQ(db.At(label).access, Access::kReadWrite);
  EXPECT_EQ(db.At(label).status, Status::kMandatory);
  EXPECT_EQ(db.At(label).enums.size(), 2u);
  const NodeId alarm = db.Find("oldAlarm");
  ASSERT_NE(alarm, kNoNode);
  EXPECT_EQ(db.At(alarm).kind, NodeKind::kTrap);
  // ENTERPRISE gives 1.3.6.1.4.1.99997, then come the 0 and the trap's own number 7.
  EXPECT_EQ(TextOf(db.OidOf(alarm)), "1.3.6.1.4.1.99997.0.7");
  EXPECT_EQ(db.At(alarm).objects, std::vector<std::string>{"oldLabel"});
}

// Loads one path twice with changed contents. Names kept by the parser from the first load would
// show up in the second database.
TEST(MibLoader, LoadsAgainFromAFreshParser) {
  TempFolder folder;
  folder.Write("ONE-MIB.txt", Module("ONE-MIB", "oneId", "202401010000Z", Scalar("oneName", "oneId", 1)));
  const LoadResult first = LoadModules({folder.Path(), kBaseModules});
  // Module name, date and arc stay as they were and just the object's name changes, so neither a
  // newer date nor a new OID can explain a difference.
  folder.Write("ONE-MIB.txt", Module("ONE-MIB", "oneId", "202401010000Z", Scalar("otherName", "oneId", 1)));
  const LoadResult second = LoadModules({folder.Path(), kBaseModules});
  // Looked up after the second load, so the first database must not change when another load runs.
  EXPECT_NE(first.database->Find("oneName"), kNoNode);
  EXPECT_EQ(second.database->Find("oneName"), kNoNode);
  EXPECT_NE(second.database->Find("otherName"), kNoNode);
  // One object was renamed and none added, so leftovers from the first load would make the second
  // database larger.
  EXPECT_EQ(first.database->Nodes().size(), second.database->Nodes().size());
}

TEST(MibLoader, KeepsWhatANodeIsAndHowItsValuesRead) {
  const LoadResult result = LoadModules({kNetSnmpModules, kBaseModules});
  const Database& db = *result.database;
  ASSERT_NE(db.Find("UCD-SNMP-MIB::memTotalReal"), kNoNode) << Listed(result);

  const Node& memory = db.At(db.Find("memTotalReal"));
  EXPECT_EQ(memory.kind, NodeKind::kScalar);
  EXPECT_EQ(memory.units, "kB");
  EXPECT_EQ(memory.access, Access::kReadOnly);

  const Node& row = db.At(db.Find("nsExtendConfigEntry"));
  EXPECT_EQ(row.kind, NodeKind::kRow);
  EXPECT_EQ(row.index, std::vector<std::string>{"nsExtendToken"});
  // `parent` is a node id in the same database, so the table is reached from its row through At().
  EXPECT_EQ(db.At(row.parent).kind, NodeKind::kTable);
  const Node& command = db.At(db.Find("nsExtendCommand"));
  EXPECT_EQ(command.kind, NodeKind::kColumn);
  EXPECT_EQ(command.syntax, BaseType::kOctetString);
  EXPECT_EQ(command.conventions, std::vector<std::string>{"DisplayString"});
  EXPECT_EQ(command.display_hint, "255a");
  EXPECT_FALSE(command.description.empty());

  const Node& status = db.At(db.Find("nsExtendStatus"));
  // Stops the test on an empty list, since front() below needs an element.
  ASSERT_FALSE(status.enums.empty());
  EXPECT_EQ(status.enums.front().value, 1);
  EXPECT_EQ(status.enums.front().name, "active");

  const Node& notification = db.At(db.Find("nsNotifyShutdown"));
  EXPECT_EQ(notification.kind, NodeKind::kNotification);
}

TEST(MibLoader, SaysWhichStandardModulesAreMissing) {
  TempFolder folder;
  // The body is empty: the module's name alone is enough for it to count as present.
  folder.Write("IF-MIB.txt", Module("IF-MIB", "ifId", "202401010000Z", ""));
  const LoadResult result = LoadModules({folder.Path(), kBaseModules});
  EXPECT_EQ(std::count(result.missing_standard.begin(), result.missing_standard.end(), "IF-MIB"), 0);
  // SNMPv2-MIB is in neither folder, and counting also shows that it is listed once and not
  // repeated.
  EXPECT_EQ(std::count(result.missing_standard.begin(), result.missing_standard.end(), "SNMPv2-MIB"),
            1);
}

TEST(MibLoader, LoaderThreadDeliversEachLoadInOrder) {
  TempFolder folder;
  folder.Write("ONE-MIB.txt", Module("ONE-MIB", "oneId", "202401010000Z", Scalar("oneName", "oneId", 1)));
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::size_t> sizes;
  // Both loads are asked for without waiting between them. The callbacks may run on another
  // thread, so they touch `sizes` under the mutex.
  LoaderThread::Instance().Load({kBaseModules}, [&](LoadResult result) {
    const std::lock_guard<std::mutex> lock(mutex);
    sizes.push_back(result.database->Nodes().size());
    done.notify_all();
  });
  LoaderThread::Instance().Load({folder.Path(), kBaseModules}, [&](LoadResult result) {
    const std::lock_guard<std::mutex> lock(mutex);
    sizes.push_back(result.database->Nodes().size());
    done.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate is tested before sleeping, so results delivered before this point are not
  // missed.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return sizes.size() == 2; }));
  // The first load has the base modules alone and the second adds ONE-MIB's nodes, so results in
  // the wrong order would put the larger size first.
  EXPECT_LT(sizes[0], sizes[1]);
}

// Every named node of net-snmp's modules and ours, with its OID, as snmptranslate -Tz lists
// them over the same folders.
TEST(MibLoader, EveryNameAndOidAsSnmptranslateHasThem) {
  const std::string folders = kNetSnmpModules + ":" + kBaseModules;
  const TempFolder home;  // its own configuration and index cache, none of the machine's
  // The argument list starts with the program's own name, as argv[0]. -M takes the folders joined
  // by colons.
  const testing_support::ProgramResult listed = testing_support::RunProgram(
      "/usr/bin/snmptranslate", {"snmptranslate", "-M", folders, "-m", "ALL", "-Tz"},
      {"HOME=" + home.Path()}, std::chrono::seconds(60));
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  std::map<std::string, std::string> theirs;  // OID -> name
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    // "name"  "1.3.6.1"
    const std::size_t a = line.find('"');
    const std::size_t b = line.find('"', a + 1);
    const std::size_t c = line.find('"', b + 1);
    const std::size_t d = line.find('"', c + 1);
    // The arc the parser makes for SMIv1 traps (enterprise.0) is named "enterprise#".
    if (d == std::string::npos || line[b - 1] == '#') continue;
    // a to d are the four quotes. For the line above they are at 0, 5, 8 and 16, so the OID is the
    // 7 characters from 9 and the name the 4 characters from 1.
    theirs[line.substr(c + 1, d - c - 1)] = line.substr(a + 1, b - a - 1);
  }
  // A short or empty listing would leave the first loop below little to compare, so the test stops
  // here instead.
  ASSERT_GT(theirs.size(), 400u);

  const LoadResult result = LoadModules({kNetSnmpModules, kBaseModules});
  const Database& db = *result.database;
  std::map<std::string, std::string> ours;
  for (NodeId id = 1; id < db.Nodes().size(); ++id) {
    if (!db.At(id).name.empty()) ours[TextOf(db.OidOf(id))] = db.At(id).name;
  }
  std::size_t differences = 0;
  for (const auto& [oid, name] : theirs) {
    const auto found = ours.find(oid);
    if (found == ours.end() || found->second != name) {
      // Differences are all counted, but this loop prints the first ten: with 25 wrong names the
      // log shows ten of them and the last check reports the total.
      if (++differences <= 10) {
        ADD_FAILURE() << oid << ": snmptranslate " << name << ", ours "
                      << (found == ours.end() ? "(none)" : found->second);
      }
    }
  }
  // The other direction looks for OIDs that snmptranslate lacks. A differing name under a shared
  // OID was already counted above.
  for (const auto& [oid, name] : ours) {
    // -Tz leaves out the three roots.
    if (!theirs.contains(oid) && oid.find('.') != std::string::npos) {
      ++differences;
      ADD_FAILURE() << oid << ": ours " << name << ", not snmptranslate's";
    }
  }
  EXPECT_EQ(differences, 0u);
}

// Instances both ways, as snmptranslate reads and writes them over the same folders: a name
// to its OID (-On) and that OID back to the name. Integer, string, empty-string, OID and
// enumerated index parts.
TEST(MibLoader, InstancesReadAndNamedAsSnmptranslateDoes) {
  const char* const names[] = {
      "UCD-SNMP-MIB::memTotalReal.0",
      "UCD-SNMP-MIB::laLoad.2",
      "NET-SNMP-EXTEND-MIB::nsExtendOutput1Line.\"disk\"",
      "NET-SNMP-AGENT-MIB::nsModuleName.\"\".9.1.3.6.1.2.1.1.3",
      "NET-SNMP-VACM-MIB::nsVacmAuthType.\"grp\".\"ctx\".3.authPriv.\"read\"",
      "SNMP-VIEW-BASED-ACM-MIB::vacmSecurityToGroupStatus.3.\"ops\"",
  };
  const std::string folders = kNetSnmpModules + ":" + kBaseModules;
  const TempFolder home;
  // Asks snmptranslate in either direction and trims the newlines it prints, so the answers
  // compare as plain strings.
  const auto translate = [&](const std::string& what, bool numeric) {
    std::vector<std::string> arguments{"snmptranslate", "-M", folders, "-m", "ALL"};
    if (numeric) arguments.push_back("-On");
    arguments.push_back(what);
    testing_support::ProgramResult result = testing_support::RunProgram(
        "/usr/bin/snmptranslate", arguments, {"HOME=" + home.Path()}, std::chrono::seconds(30));
    EXPECT_EQ(result.exit_code, 0) << what << ": " << result.output;
    while (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
    return result.output;
  };
  const LoadResult result = LoadModules({kNetSnmpModules, kBaseModules});
  for (const std::string name : names) {
    const std::string oid = translate(name, true);  // ".1.3.6..."
    const std::optional<OidArcs> ours = ResolveName(*result.database, name);
    ASSERT_TRUE(ours.has_value()) << name;
    // -On writes a leading dot and TextOf does not, so one is put in front.
    EXPECT_EQ("." + TextOf(*ours), oid) << name;
    // Both sides name the OID that snmptranslate itself returned, so our spelling is held against
    // its output and not against the text in `names`.
    EXPECT_EQ(NameOf(*result.database, *ours), translate(oid, false)) << oid;
  }
}

}  // namespace
}  // namespace snmp::mib
