/*
 * Builds the Qt application, answers the command line, shows the main window and runs the event
 * loop, then stops the background workers. The name, version and icon are set before the options
 * are parsed and before a window exists, because the help and version output and the window draw
 * on them.
 */
#include "hlavna/application.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QIcon>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "application_id.h"
#include "hlavna/tkovraf.h"
#include "komumikacna/worker.h"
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

// --help and --version print and end the process here; without options the window starts.
void HandleCommandLine(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QApplication::applicationName() + ' ' +
                                   QApplication::applicationVersion() + '\n' +
                                   TVersionInfo::Get().file_description);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);
}
}  // namespace

int RunApplication(int& argc, char** argv, const std::function<void(TKOVRAF&)>& started) {
  // Qt accepts this policy only before the application object exists, so it comes first.
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  QApplication::setApplicationVersion(TVersionInfo::VersionNumber(TVersionInfo::Get()));
  QApplication::setDesktopFileName(QStringLiteral(KOVRAF_APPLICATION_ID));
  QApplication::setWindowIcon(ApplicationIcon());
  HandleCommandLine(app);
  int status = 0;
  {
    // The inner block destroys the window while app still exists and before the workers are
    // stopped.
    TKOVRAF window;
    window.show();
    if (started) started(window);
    status = QApplication::exec();
  }
  // When this returns false the process ends without running destructors or exit handlers. _Exit
  // need not flush open streams, hence the fflush before it.
  if (!komumikacna::StopAllWorkers(kWorkerGrace)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
