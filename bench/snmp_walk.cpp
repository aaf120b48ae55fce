// SNMP Walk against net-snmp's snmpbulkwalk -Cr25, both walking the same subtree of one snmpd
// on loopback in the same run: SNMPv2c and SNMPv3 authPriv (SHA-256, AES-128). The subtree
// is `--objects` octet strings the agent is given as override lines, the same in every walk
// (its own MIB is not: its tables of processes and connections follow whatever else runs).
// Each side walks `--runs` times, taking turns. Then the SNMP page of the real window
// (offscreen) walks the same subtree: how long until its table holds every row, and how late
// its event loop got meanwhile. Last, the page's walk with names (a module naming every
// object, each value read by its syntax) against the same walk without, taking turns.
#include "snmp/snmp_walk.h"

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "hlavna/pages/snmp_page.h"
#include "hlavna/mib/mib_catalog.h"
#include "snmp/mib_loader/loader_thread.h"
#include "hlavna/pages/walk_results_model.h"
#include "hlavna/window/tkovraf.h"
#include "run_program.h"
#include "snmp/snmp_session.h"
#include "snmp/usm_users.h"
#include "snmpd_process.h"
#include "window_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSnmpBulkWalk = "/usr/bin/snmpbulkwalk";

struct Options {
  int objects = 10000;
  int runs = 5;
  std::string root = "1.3.6.1.4.1.38783.9";
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Each walk's time and rows per second; the rows of the last walk.
struct Timed {
  std::vector<double> times_ms;
  std::vector<double> rates;
  std::size_t rows = 0;
  bool ok = true;
};

void Record(Timed& timed, Clock::duration elapsed, std::size_t rows) {
  timed.times_ms.push_back(Milliseconds(elapsed));
  timed.rates.push_back(1000.0 * static_cast<double>(rows) / timed.times_ms.back());
  timed.rows = rows;
}

void OurWalk(const std::string& port, const snmp::SnmpCredentials& credentials,
             const Options& options, Timed& timed) {
  const auto start = Clock::now();
  snmp::SnmpSession session("127.0.0.1", port, credentials);
  const snmp::WalkOutcome outcome =
      snmp::WalkSubtree(session, options.root, [](const std::vector<snmp::WalkRow>&) {});
  Record(timed, Clock::now() - start, outcome.rows);
  if (!outcome.failure.empty()) {
    std::printf("  our walk failed: %s\n", outcome.failure.c_str());
    timed.ok = false;
  }
}

void BulkWalk(const std::string& port, const std::vector<std::string>& security,
              const Options& options, Timed& timed) {
  std::vector<std::string> arguments{kSnmpBulkWalk, "-M", "/dev/null", "-Cr25", "-On"};
  arguments.insert(arguments.end(), security.begin(), security.end());
  arguments.push_back("127.0.0.1:" + port);
  arguments.push_back(options.root);
  const auto start = Clock::now();
  const testing_support::ProgramResult walk = testing_support::RunProgram(
      kSnmpBulkWalk, arguments,
      {"MIBS=", "SNMPCONFPATH=/nonexistent", "HOME=/nonexistent", "PATH=/usr/bin:/bin"},
      std::chrono::seconds(120));
  Record(timed, Clock::now() - start,
         static_cast<std::size_t>(std::count(walk.output.begin(), walk.output.end(), '\n')));
  if (walk.exit_code != 0) {
    std::printf("  snmpbulkwalk failed: %s\n", walk.output.substr(0, 200).c_str());
    timed.ok = false;
  }
}

// A module that names each object of the walk, a DisplayString each. The root is under
// enterprises (1.3.6.1.4.1).
std::string WalkModule(const Options& options) {
  std::string arcs = options.root.substr(std::string_view("1.3.6.1.4.1.").size());
  std::replace(arcs.begin(), arcs.end(), '.', ' ');
  std::string text =
      "BENCH-WALK-MIB DEFINITIONS ::= BEGIN\n"
      "IMPORTS OBJECT-TYPE, enterprises FROM SNMPv2-SMI DisplayString FROM SNMPv2-TC;\n"
      "benchWalk OBJECT IDENTIFIER ::= { enterprises " + arcs + " }\n";
  for (int i = 1; i <= options.objects; ++i) {
    text += "benchValue" + std::to_string(i) +
            " OBJECT-TYPE\n  SYNTAX DisplayString\n  UNITS \"letters\"\n  MAX-ACCESS read-only\n"
            "  STATUS current\n  DESCRIPTION \"A walked value.\"\n  ::= { benchWalk " +
            std::to_string(i) + " }\n";
  }
  return text + "END\n";
}

// The walk table alone, without the network: the same rows appended in replies of 25, with
// the database that names them and with an empty one; each a median of 21.
void ModelOnly(const Options& options, const QString& mib_folder) {
  std::vector<std::string> paths = snmp::mib::SystemMibFolders();
  paths.push_back(mib_folder.toStdString());
  // Loaded as the window loads: on the loader's thread, the parser's only one.
  std::promise<snmp::mib::DatabasePtr> loaded;
  snmp::mib::LoaderThread::Instance().Load(
      paths, [&loaded](snmp::mib::LoadResult result) { loaded.set_value(result.database); });
  const snmp::mib::DatabasePtr names = loaded.get_future().get();
  const snmp::mib::DatabasePtr none = std::make_shared<const snmp::mib::Database>(
      std::vector<snmp::mib::Module>{}, std::vector<snmp::mib::Node>{});
  std::vector<snmp::WalkRow> rows;
  for (int i = 1; i <= options.objects; ++i) {
    rows.push_back({options.root + "." + std::to_string(i) + ".0", "OCTSTR",
                    "value-" + std::to_string(i), snmp::kTypeOctetString});
  }
  const auto fill = [&rows](const snmp::mib::DatabasePtr& database) {
    WalkResultsModel model;
    model.SetDatabase(database);
    const auto start = Clock::now();
    for (std::size_t first = 0; first < rows.size(); first += snmp::kWalkRepetitions) {
      const std::size_t end = std::min(rows.size(), first + snmp::kWalkRepetitions);
      model.Append({rows.begin() + static_cast<std::ptrdiff_t>(first),
                    rows.begin() + static_cast<std::ptrdiff_t>(end)});
    }
    return Milliseconds(Clock::now() - start);
  };
  std::vector<double> named;
  std::vector<double> plain;
  for (int run = 0; run < 21; ++run) {
    named.push_back(fill(names));
    plain.push_back(fill(none));
  }
  std::printf("the walk table alone, %d rows appended in replies of %d: with names %.2f ms, "
              "without %.2f ms; ratio %.2f\n",
              options.objects, snmp::kWalkRepetitions, Median(named), Median(plain),
              Median(named) / Median(plain));
}

// How the page names what it walks: by the modules found and `mib_folder` (empty: by none).
struct Naming {
  const char* label;
  QString mib_folder;
};

// The walk from the SNMP page: `version_item` is the version drop-down's item.
bool WindowWalk(const std::string& port, const Options& options, const char* name,
                int version_item, const Naming& naming = {}, double* elapsed = nullptr) {
  TKOVRAF window;
  window.show();
  SnmpPage* page = window.SnmpTAB;
  if (!naming.mib_folder.isEmpty()) window.MibModules->AddUserPaths({naming.mib_folder});
  bench_support::RunUntil([&window] { return !window.MibModules->Loading(); },
                          std::chrono::seconds(120));
  if (naming.label != nullptr && naming.mib_folder.isEmpty()) {
    page->walkRows->SetDatabase(std::make_shared<const snmp::mib::Database>(
        std::vector<snmp::mib::Module>{}, std::vector<snmp::mib::Node>{}));
  }
  page->snmpaddrLE->setText(QStringLiteral("127.0.0.1"));
  page->smnpporte->setValue(std::stoi(port));
  page->readComLE->setText(QStringLiteral("quorin"));
  page->OIDprefixLE->setText(QString::fromStdString(options.root));
  page->OIDidLE->clear();
  page->snmpVersionCB->setCurrentIndex(version_item);
  bench_support::RunFor(std::chrono::milliseconds(200));

  bench_support::LatenessProbe lateness;
  lateness.Start();
  const auto start = Clock::now();
  page->snmpWalkB->click();
  const auto ended = [page] { return page->snmpWalkB->text() == QStringLiteral("SNMP Walk"); };
  const auto limit = start + std::chrono::seconds(120);
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (ended() || Clock::now() > limit) loop.quit();
  });
  poll.start(1);
  loop.exec();
  const double elapsed_ms = Milliseconds(Clock::now() - start);
  lateness.Stop();
  const int rows = page->walkRows->rowCount();
  std::printf("%-28s the window's SNMP page%s: %d rows in its table in %.1f ms, event loop late "
              "by at most %.1f ms\n",
              name, naming.label != nullptr ? naming.label : "", rows, elapsed_ms,
              lateness.WorstMs());
  if (elapsed != nullptr) *elapsed = elapsed_ms;
  // Names were given only where the module was: the last row says which.
  const QString last_name =
      rows > 0 ? page->walkRows->index(rows - 1, WalkResultsModel::kNameColumn).data().toString()
               : QString();
  const bool named = last_name.startsWith(QStringLiteral("BENCH-WALK-MIB::benchValue"));
  if (named != !naming.mib_folder.isEmpty()) {
    std::printf("  the last row's name is \"%s\"\n", qPrintable(last_name));
    return false;
  }
  return ended() && rows == options.objects;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--objects") == 0) {
      options.objects = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--runs") == 0) {
      options.runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--root") == 0) {
      options.root = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: snmp_walk [--objects N] [--runs R] [--root OID]\n");
      return 2;
    }
  }
  if (!testing_support::SnmpdProcess::Installed() || access(kSnmpBulkWalk, X_OK) != 0) {
    std::fprintf(stderr, "needs snmpd and snmpbulkwalk (Debian packages snmpd and snmp)\n");
    return 1;
  }
  std::string configuration =
      "rocommunity quorin 127.0.0.1\n"
      "createUser bench SHA-256 auth-pass-1 AES priv-pass-1\nrouser bench priv\n";
  for (int i = 1; i <= options.objects; ++i) {
    configuration += "override 1.3.6.1.4.1.38783.9." + std::to_string(i) + ".0 octet_str value-" +
                     std::to_string(i) + "\n";
  }
  testing_support::SnmpdProcess agent;
  if (!agent.Start(configuration, "quorin")) {
    std::fprintf(stderr, "snmpd did not start\n");
    return 1;
  }

  snmp::SnmpCredentials v2c;
  v2c.version = snmp::kVersion2c;
  v2c.community = "quorin";
  snmp::SnmpCredentials v3;
  v3.version = snmp::kVersion3;
  v3.user = {"bench", snmp::AuthModes::AuthSHA256, "auth-pass-1", snmp::PrivModes::PrivAES,
             "priv-pass-1"};
  const struct {
    const char* name;
    const snmp::SnmpCredentials& credentials;
    std::vector<std::string> tool;
  } cases[] = {
      {"v2c", v2c, {"-v2c", "-c", "quorin"}},
      {"v3 authPriv SHA-256 AES-128",
       v3,
       {"-v3", "-l", "authPriv", "-u", "bench", "-a", "SHA-256", "-A", "auth-pass-1", "-x", "AES",
        "-X", "priv-pass-1"}},
  };
  std::printf("walk of %s on snmpd (127.0.0.1:%s), medians of %d runs each (rows: the last run)\n",
              options.root.c_str(), agent.Port().c_str(), options.runs);
  bool ok = true;
  for (const auto& c : cases) {
    // One walk each first fills the agent's caches; then the two take turns, each going first
    // in every other round, so that a cache the agent renews falls on both alike.
    Timed ours;
    Timed theirs;
    OurWalk(agent.Port(), c.credentials, options, ours);
    BulkWalk(agent.Port(), c.tool, options, theirs);
    ours = {};
    theirs = {};
    for (int run = 0; run < options.runs; ++run) {
      if (run % 2 == 0) OurWalk(agent.Port(), c.credentials, options, ours);
      BulkWalk(agent.Port(), c.tool, options, theirs);
      if (run % 2 != 0) OurWalk(agent.Port(), c.credentials, options, ours);
    }
    ok = ok && ours.ok && theirs.ok;
    const double our_ms = Median(ours.times_ms);
    const double their_ms = Median(theirs.times_ms);
    // The ratio compares the medians of the rates, which a root with a changing number of
    // objects (such as 1.3.6.1) needs.
    const double our_rate = Median(ours.rates);
    const double their_rate = Median(theirs.rates);
    std::printf(
        "%-28s kovraf %zu rows, %.1f ms, %.0f rows/s; snmpbulkwalk %zu rows, %.1f ms, "
        "%.0f rows/s; time per row kovraf/snmpbulkwalk %.2f\n",
        c.name, ours.rows, our_ms, our_rate, theirs.rows, their_ms, their_rate,
        their_rate / our_rate);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  snmp::SnmpV3Users().Set({v3.user});
  // The drop-down's items: v1, v2c, then the run's users.
  ok = WindowWalk(agent.Port(), options, "v2c", 1) && ok;
  ok = WindowWalk(agent.Port(), options, "v3 authPriv SHA-256 AES-128", 2) && ok;

  QTemporaryDir modules;
  std::ofstream(modules.path().toStdString() + "/BENCH-WALK-MIB.txt") << WalkModule(options);
  std::vector<double> named;
  std::vector<double> plain;
  for (int run = 0; run < options.runs; ++run) {
    double ms = 0;
    ok = WindowWalk(agent.Port(), options, "v2c", 1, {" with names", modules.path()}, &ms) && ok;
    named.push_back(ms);
    ok = WindowWalk(agent.Port(), options, "v2c", 1, {" without names", {}}, &ms) && ok;
    plain.push_back(ms);
  }
  std::printf("the page's walk with names %.1f ms, without %.1f ms (medians of %d); ratio %.2f "
              "(goal <= 1.2)\n",
              Median(named), Median(plain), options.runs, Median(named) / Median(plain));
  ModelOnly(options, modules.path());
  return ok ? 0 : 1;
}
