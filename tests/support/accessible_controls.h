// Keyboard and assistive-technology reach of a window's controls, for window tests.
#pragma once

#include <QAccessible>
#include <QTest>
#include <QWidget>

namespace testing_support {

// Every shown control that takes the focus by Tab has an accessible name, and there are
// `least` of them at least. A view's own parts (headers, the viewport) count with the view.
inline void ExpectNamedAndTabReachable(const QWidget& window, int least) {
  int focusable = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&window) ||
        widget->inherits("QHeaderView") ||
        widget->parentWidget()->inherits("QAbstractScrollArea")) {
      continue;
    }
    ++focusable;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
             qPrintable(widget->metaObject()->className()));
  }
  QVERIFY(focusable >= least);
}

}  // namespace testing_support
