// Loading MIB modules: every module on the machine plus `--generated` modules made here (each
// with textual conventions, scalars, a table and a notification), loaded by the window's
// catalog on the loader's thread while the window's event loop runs, against net-snmp's
// `snmptranslate -Tp` over the same folders in the same run, taking turns. Also how late the
// event loop got during the loads, and the database's size for the modules on the machine.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hlavna/mib/mib_catalog.h"
#include "window_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both counts come from atoi, so text that is not a number reads as 0. With `generated` at 0 or
// below no module is written and the second part loads the machine's modules alone; `runs` is held
// at 1 or more by ParseOptions, because Median needs a value.
struct Options {
  int generated = 300;
  int runs = 5;
};

// Sorts its own copy, so the caller's run order stays. The list must not be empty. An even count
// yields the upper of the two middle values, not their mean: of 4 values, index 2, the third
// smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Converts to a double, so fractions of a millisecond survive: 1500 microseconds give 1.5.
double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// A module of the size vendors' modules often have: conventions with hints and
// enumerations, a group of scalars, a table of ten columns, a notification, conformance.
std::string GeneratedModule(int number) {
  // The number keeps modules apart in both names and OIDs: 7 gives module GEN7-MIB, values
  // starting with gen7, types starting with Gen7 and the node enterprises 900007. Two modules with
  // the same number would collide. Values start in lower case and types in upper case, as SMI
  // syntax demands.
  const std::string n = std::to_string(number);
  const std::string p = "gen" + n;
  std::string text = "GEN" + n + "-MIB DEFINITIONS ::= BEGIN\n"
      "IMPORTS MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, Integer32, Counter32, Gauge32,\n"
      "  enterprises FROM SNMPv2-SMI\n"
      "  TEXTUAL-CONVENTION, DisplayString, PhysAddress, RowStatus FROM SNMPv2-TC\n"
      "  MODULE-COMPLIANCE, OBJECT-GROUP, NOTIFICATION-GROUP FROM SNMPv2-CONF;\n" +
      p + "MIB MODULE-IDENTITY\n  LAST-UPDATED \"202701030000Z\"\n  ORGANIZATION \"bench\"\n"
      "  CONTACT-INFO \"bench\"\n  DESCRIPTION \"A generated module.\"\n"
      "  ::= { enterprises " + std::to_string(900000 + number) + " }\n" +
      p + "Objects OBJECT IDENTIFIER ::= { " + p + "MIB 1 }\n" +
      p + "Notifications OBJECT IDENTIFIER ::= { " + p + "MIB 2 }\n" +
      p + "Conformance OBJECT IDENTIFIER ::= { " + p + "MIB 3 }\n"
      "Gen" + n + "Level ::= TEXTUAL-CONVENTION\n  DISPLAY-HINT \"d-2\"\n  STATUS current\n"
      "  DESCRIPTION \"Hundredths.\"\n  SYNTAX Integer32 (-100000..100000)\n"
      "Gen" + n + "State ::= TEXTUAL-CONVENTION\n  STATUS current\n  DESCRIPTION \"A state.\"\n"
      "  SYNTAX INTEGER { off(0), on(1), fault(2), unknown(3) }\n";
  // Collects the names for the OBJECT-GROUP at the end. Each scalar can leave a trailing comma
  // because columns follow it; the last column then adds none.
  std::string objects;
  for (int s = 1; s <= 8; ++s) {
    const std::string name = p + "Scalar" + std::to_string(s);
    objects += name + ", ";
    // Odd scalars take the module's own Level convention, so its display hint is resolved from
    // within the module; even ones take the imported DisplayString.
    text += name + " OBJECT-TYPE\n  SYNTAX " + (s % 2 != 0 ? "Gen" + n + "Level" : "DisplayString") +
            "\n  UNITS \"volts\"\n  MAX-ACCESS read-only\n  STATUS current\n"
            "  DESCRIPTION \"A generated scalar.\"\n  ::= { " + p + "Objects " + std::to_string(s) +
            " }\n";
  }
  // The table sits at Objects 20, clear of the scalars at 1 to 8. The SEQUENCE is left open after
  // the index, which is why each column below begins with a comma.
  text += p + "Table OBJECT-TYPE\n  SYNTAX SEQUENCE OF " + "Gen" + n + "Entry\n"
          "  MAX-ACCESS not-accessible\n  STATUS current\n  DESCRIPTION \"A table.\"\n"
          "  ::= { " + p + "Objects 20 }\n" +
          p + "Entry OBJECT-TYPE\n  SYNTAX Gen" + n + "Entry\n  MAX-ACCESS not-accessible\n"
          "  STATUS current\n  DESCRIPTION \"A row.\"\n  INDEX { " + p + "Index }\n"
          "  ::= { " + p + "Table 1 }\nGen" + n + "Entry ::= SEQUENCE {\n  " + p + "Index Integer32";
  // Picked by c % 5, except that column 3 takes the module's State enumeration instead of
  // PhysAddress. Column 2 is thus Gauge32, 4 RowStatus, 5 DisplayString, and 8 is the one
  // PhysAddress.
  const char* syntaxes[] = {"DisplayString", "Counter32", "Gauge32", "PhysAddress", "RowStatus"};
  for (int c = 2; c <= 10; ++c) {
    text += ",\n  " + p + "Column" + std::to_string(c) + " " +
            (c == 3 ? "Gen" + n + "State" : std::string(syntaxes[c % 5]));
  }
  text += "\n}\n" + p + "Index OBJECT-TYPE\n  SYNTAX Integer32 (1..65535)\n"
          "  MAX-ACCESS not-accessible\n  STATUS current\n  DESCRIPTION \"The index.\"\n"
          "  ::= { " + p + "Entry 1 }\n";
  // The syntax choice here must stay the same as in the SEQUENCE loop above, since a column's type
  // has to agree in both places. The index is not added to `objects`: SMIv2 allows no
  // not-accessible object in a group.
  for (int c = 2; c <= 10; ++c) {
    const std::string name = p + "Column" + std::to_string(c);
    objects += name + (c < 10 ? ", " : "");
    text += name + " OBJECT-TYPE\n  SYNTAX " +
            (c == 3 ? "Gen" + n + "State" : std::string(syntaxes[c % 5])) + "\n  MAX-ACCESS " +
            (c % 5 == 4 ? "read-create" : "read-only") +
            "\n  STATUS current\n  DESCRIPTION \"A generated column.\"\n  ::= { " + p + "Entry " +
            std::to_string(c) + " }\n";
  }
  text += p + "Alarm NOTIFICATION-TYPE\n  OBJECTS { " + p + "Scalar1, " + p + "Column3 }\n"
          "  STATUS current\n  DESCRIPTION \"An alarm.\"\n  ::= { " + p + "Notifications 1 }\n" +
          p + "Group OBJECT-GROUP\n  OBJECTS { " + objects + " }\n  STATUS current\n"
          "  DESCRIPTION \"The objects.\"\n  ::= { " + p + "Conformance 1 }\n" +
          p + "NotificationGroup NOTIFICATION-GROUP\n  NOTIFICATIONS { " + p + "Alarm }\n"
          "  STATUS current\n  DESCRIPTION \"The notifications.\"\n  ::= { " + p +
          "Conformance 2 }\n" + p + "Compliance MODULE-COMPLIANCE\n  STATUS current\n"
          "  DESCRIPTION \"Compliance.\"\n  MODULE\n  MANDATORY-GROUPS { " + p + "Group, " + p +
          "NotificationGroup }\n  ::= { " + p + "Conformance 3 }\nEND\n";
  return text;
}

// Builds the colon-separated folder list that -M takes: /a and /b become /a:/b.
std::string Joined(const std::vector<std::string>& paths) {
  std::string joined;
  for (const std::string& path : paths) joined += (joined.empty() ? "" : ":") + path;
  return joined;
}

// One `snmptranslate -Tp` over the folders, its tree printed to /dev/null; milliseconds.
double TranslateOnce(const std::vector<std::string>& paths) {
  const std::string command = "snmptranslate -M " + Joined(paths) + " -m ALL -Tp >/dev/null 2>&1";
  const auto start = Clock::now();
  // Nonzero also covers a tool that is not installed, as the shell then returns 127. The bench
  // stops there, since a failed run's time would spoil the comparison.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "snmptranslate failed\n");
    std::exit(1);
  }
  return Milliseconds(Clock::now() - start);
}

// One load by the catalog, asked and awaited in the event loop; milliseconds.
double CatalogLoadOnce(MibCatalog& catalog) {
  bool loaded = false;
  // Connected before Reload so that the signal cannot be missed.
  const QMetaObject::Connection connection =
      QObject::connect(&catalog, &MibCatalog::Loaded, [&loaded] { loaded = true; });
  const auto start = Clock::now();
  catalog.Reload();
  if (!bench_support::RunUntil([&loaded] { return loaded; }, std::chrono::seconds(120),
                               std::chrono::milliseconds(1))) {
    std::fprintf(stderr, "the load did not end within 120 s\n");
    std::exit(1);
  }
  // The lambda holds a reference to the local `loaded`, and the same catalog is loaded again on
  // later turns, so the connection must not outlive this call.
  QObject::disconnect(connection);
  return Milliseconds(Clock::now() - start);
}

// Reads options in pairs: an unknown name is skipped with its value, and a last word without a
// value is ignored. "--runs 0" becomes 1.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--generated") == 0) options.generated = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--runs") == 0) options.runs = std::max(1, std::atoi(argv[i + 1]));
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // Must precede QApplication, which picks its platform plugin while being constructed. A value
  // already in the environment is overwritten.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // Deletes its folder when destroyed, so it has to live until the last load.
  QTemporaryDir generated;
  for (int number = 1; number <= options.generated; ++number) {
    // The stream is a temporary, closed at the end of the statement, so each file is complete on
    // disk before anything loads it.
    std::ofstream(generated.path().toStdString() + "/GEN" + std::to_string(number) + "-MIB.txt")
        << GeneratedModule(number);
  }

  // The modules on the machine alone: the database's size and the process's growth.
  MibCatalog standard;
  const std::size_t resident_before = bench_support::ResidentBytes();
  CatalogLoadOnce(standard);
  const std::size_t resident_after = bench_support::ResidentBytes();
  const snmp::mib::LoadResult& alone = standard.LastLoad();
  std::printf("modules on the machine: %zu modules, %zu nodes, %zu problems; database %.1f MB, "
              "the process grew by %.1f MB\n",
              alone.database->Modules().size() - 1, alone.database->Nodes().size(),
              alone.problems.size(), static_cast<double>(alone.database->Footprint()) / 1e6,
              (static_cast<double>(resident_after) - static_cast<double>(resident_before)) / 1e6);
  for (const snmp::mib::LoadProblem& problem : alone.problems) {
    std::printf("  %s:%d: %s\n", problem.file.c_str(), problem.line, problem.message.c_str());
  }

  MibCatalog catalog;
  catalog.AddUserPaths({generated.path()});
  // Taken after the generated folder is added, so that snmptranslate reads that folder too.
  const std::vector<std::string> paths = catalog.SearchPaths();
  std::vector<double> ours;
  std::vector<double> theirs;
  bench_support::LatenessProbe lateness;
  for (int run = 0; run < options.runs; ++run) {
    theirs.push_back(TranslateOnce(paths));
    // Started only after snmptranslate has ended: std::system blocks this thread, and that wait
    // would otherwise count as lateness of the event loop.
    lateness.Start();
    ours.push_back(CatalogLoadOnce(catalog));
    // The loader frees the parser's state after handing the result over; that is over long
    // before the next turn, so that snmptranslate never runs beside it.
    bench_support::RunFor(std::chrono::milliseconds(100));
    lateness.Stop();
  }
  const snmp::mib::LoadResult& load = catalog.LastLoad();
  std::printf("with %d generated: %zu modules, %zu nodes, %zu problems; database %.1f MB\n",
              options.generated, load.database->Modules().size() - 1,
              load.database->Nodes().size(), load.problems.size(),
              static_cast<double>(load.database->Footprint()) / 1e6);
  // Ratio of the two medians, below 1 when the catalog is faster: 300 ms against 200 ms gives
  // 1.50. The snmptranslate time includes starting the process and printing the tree.
  std::printf("load, medians of %d: ours %.1f ms (until the window has the database), "
              "snmptranslate -Tp %.1f ms; ratio %.2f (goal <= 1.5)\n",
              options.runs, Median(ours), Median(theirs), Median(ours) / Median(theirs));
  std::printf("the window's event loop was late by at most %.1f ms during the loads (goal <= 16)\n",
              lateness.WorstMs());
  // The goals are only printed; missing them does not change the exit status.
  return 0;
}
