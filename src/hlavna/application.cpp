#include "hlavna/application.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "hlavna/tkovraf.h"
#include "komumikacna/worker.h"

namespace {
constexpr std::chrono::milliseconds kWorkerGrace(500);
}

int RunApplication(int& argc, char** argv, const std::function<void(TKOVRAF&)>& started) {
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  int status = 0;
  {
    TKOVRAF window;
    window.show();
    if (started) started(window);
    status = QApplication::exec();
  }
  if (!komumikacna::StopAllWorkers(kWorkerGrace)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
