// What a window memo shows, for window tests.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include "hlavna/logs/log_view.h"
#include "hlavna/window/tkovraf.h"

namespace testing_support {

// The memo's lines once every notification posted so far has been handled, including those
// the window would otherwise leave for a later slice.
inline QStringList ShownLines(TKOVRAF& window, const LogView* memo) {
  QCoreApplication::sendPostedEvents();
  window.FlushPendingLines();
  return memo->toPlainText().split('\n');
}

}  // namespace testing_support
