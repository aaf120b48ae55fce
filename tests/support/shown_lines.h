// What a window memo shows, for window tests.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include "hlavna/log_view.h"
#include "hlavna/tkovraf.h"

namespace testing_support {

// The memo's lines once every queued notification has been handled and every line the
// window holds back for its next batch has been inserted.
inline QStringList ShownLines(TKOVRAF& window, const LogView* memo) {
  QCoreApplication::sendPostedEvents();
  window.FlushPendingLines();
  return memo->toPlainText().split('\n');
}

}  // namespace testing_support
