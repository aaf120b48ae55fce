#include "hlavna/window/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "application_id.h"
#include "hlavna/logs/display_text.h"
#include "hlavna/mib/mib_catalog.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/worker.h"
#include "snmp/usm_users.h"
#include "versioninfo/versioninfo.h"

namespace {
constexpr std::chrono::milliseconds kWorkerGrace(500);

// The launcher's icon in every size the build drew, carried in the program itself.
QIcon ApplicationIcon() {
  QIcon icon;
  QDirIterator sizes(QStringLiteral(":/icons"), QDir::Files, QDirIterator::Subdirectories);
  while (sizes.hasNext()) icon.addFile(sizes.next());
  return icon;
}

// Status of a command line whose values are malformed (the parser's own refusals give 1).
constexpr int kMalformedValueStatus = 2;

// The program's name as started, for its messages.
QString ProgramName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

// The protocol names a user may be given, joined by ", ".
template <typename Mode>
QString NameList(const std::vector<Mode>& modes, std::string_view (*name)(Mode)) {
  QStringList names;
  for (const Mode mode : modes)
    names << QString::fromUtf8(name(mode).data(), static_cast<qsizetype>(name(mode).size()));
  return names.join(QStringLiteral(", "));
}

// The --snmpv3-user values become the run's SNMPv3 users; a malformed one ends the process
// with a message that never repeats a password.
void TakeSnmpV3Users(const QStringList& values) {
  std::vector<snmp::UsmUser> users;
  std::string problem;
  for (const QString& value : values) {
    const QByteArray bytes = value.toUtf8();
    if (auto user = snmp::ParseUserOption(
            std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), problem)) {
      users.push_back(std::move(*user));
    } else {
      break;
    }
  }
  if (problem.empty()) problem = snmp::ListProblem(users);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: --snmpv3-user: %s\n", qPrintable(ProgramName()), problem.c_str());
    std::exit(kMalformedValueStatus);
  }
  if (!users.empty()) snmp::SnmpV3Users().Set(std::move(users));
}

// The --watch-list file, loaded before the window starts; one that cannot be loaded ends the
// process as a malformed --snmpv3-user does.
struct StartList {
  QString path;
  std::optional<komumikacna::watchlist::WatchList> list;
};

StartList TakeWatchList(const QString& path) {
  if (path.isEmpty()) return {};
  komumikacna::watchlist::LoadResult loaded =
      komumikacna::watchlist::LoadWatchList(DisplayToBytes(path));
  if (!loaded.list) {
    std::fprintf(stderr, "%s: --watch-list: %s\n", qPrintable(ProgramName()), loaded.error.c_str());
    std::exit(kMalformedValueStatus);
  }
  return {QFileInfo(path).absoluteFilePath(), std::move(loaded.list)};
}

struct Options {
  QCommandLineOption snmpv3_user;
  QCommandLineOption watch_list;
  QCommandLineOption mib_dir;
};

// The program's options; returns its own ones.
Options AddOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(QCoreApplication::applicationName() + ' ' +
                                   QCoreApplication::applicationVersion() + '\n' +
                                   TVersionInfo::Get().file_description);
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption snmpv3_user(
      QStringLiteral("snmpv3-user"),
      QStringLiteral("An SNMPv3 user whose notifications are verified and decrypted, as NAME, "
                     "NAME:AUTH:AUTHPASS or NAME:AUTH:AUTHPASS:PRIV:PRIVPASS; once per user. "
                     "AUTH: %1. PRIV: %2. Other local users can read a command line.")
          .arg(NameList(snmp::OfferedAuthModes(), &snmp::AuthName),
               NameList(snmp::OfferedPrivModes(), &snmp::PrivName)),
      QStringLiteral("user"));
  parser.addOption(snmpv3_user);
  const QCommandLineOption watch_list(
      QStringLiteral("watch-list"),
      QStringLiteral("A watch list to open at start, as File > Open Watch List... does: its rows "
                     "on the Watch page, its SNMPv3 users added to the run's, its receivers' "
                     "ports and its CSV recording."),
      QStringLiteral("file"));
  parser.addOption(watch_list);
  const QCommandLineOption mib_dir(
      QStringLiteral("mib-dir"),
      QStringLiteral("A folder (or file) of MIB modules, searched before the system's, as "
                     "Settings > MIB Modules... adds one; once per folder."),
      QStringLiteral("dir"));
  parser.addOption(mib_dir);
  return {snmpv3_user, watch_list, mib_dir};
}

// --help and --version print and end the process before the window system is started, so
// that they work on a machine without a display. A command line they cannot be read from
// (Qt's own options among others) is left to the full parse.
void AnswerHelpOrVersion(int& argc, char** argv) {
  QStringList arguments;
  for (int index = 0; index < argc; ++index) arguments << QString::fromLocal8Bit(argv[index]);
  QCommandLineParser parser;
  AddOptions(parser);
  if (!parser.parse(arguments)) return;
  const bool version = parser.isSet(QStringLiteral("version"));
  if (!version && !parser.isSet(QStringLiteral("help"))) return;
  const QCoreApplication core(argc, argv);  // the help names the program as it was started
  if (version) parser.showVersion();
  parser.showHelp(0);
}

// What the window is given at start: a watch list and MIB folders.
struct Start {
  StartList list;
  QStringList mib_dirs;  // absolute
};

// The options are taken (--help-all and malformed command lines end the process here); the
// watch list and the MIB folders, when given, are for the window to apply.
Start HandleCommandLine(const QApplication& app) {
  QCommandLineParser parser;
  const Options options = AddOptions(parser);
  parser.process(app);
  TakeSnmpV3Users(parser.values(options.snmpv3_user));
  Start start{TakeWatchList(parser.value(options.watch_list)), {}};
  for (const QString& dir : parser.values(options.mib_dir)) {
    if (!dir.isEmpty()) start.mib_dirs << QFileInfo(dir).absoluteFilePath();
  }
  return start;
}
}  // namespace

int RunApplication(int& argc, char** argv, const std::function<void(TKOVRAF&)>& started) {
  QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QCoreApplication::setApplicationVersion(TVersionInfo::VersionNumber(TVersionInfo::Get()));
  AnswerHelpOrVersion(argc, argv);
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setDesktopFileName(QStringLiteral(KOVRAF_APPLICATION_ID));
  QApplication::setWindowIcon(ApplicationIcon());
  const Start start = HandleCommandLine(app);
  int status = 0;
  {
    TKOVRAF window;
    window.MibModules->AddUserPaths(start.mib_dirs);
    window.show();
    // Before the servers' start (queued by the window): they start on the list's ports.
    if (start.list.list) window.ApplyWatchList(*start.list.list, start.list.path);
    if (started) started(window);
    status = QApplication::exec();
  }
  if (!komumikacna::StopAllWorkers(kWorkerGrace)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
