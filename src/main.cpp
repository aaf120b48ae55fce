// Program start: title, window, message loop; then a prompt, clean end.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "hlavna/tkovraf.h"
#include "komumikacna/worker.h"

int main(int argc, char** argv) {
  QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
  int status = 0;
  {
    TKOVRAF window;
    window.show();
    status = QApplication::exec();
  }
  // Workers are told to stop and get a moment to do so; one still blocked in a connect or
  // a long wait must not hold the process, so it ends without running static destructors.
  if (!komumikacna::StopAllWorkers(std::chrono::milliseconds(500))) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
