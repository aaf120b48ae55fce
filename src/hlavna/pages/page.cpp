#include "hlavna/pages/page.h"

#include <QTabWidget>

Page::Page(QTabWidget* tabs, const char* name, const char* caption, Anchors& anchors)
    : anchors_(anchors) {
  setObjectName(QString::fromLatin1(name));
  // The page itself holds the focus while a busy button cannot (keep_focus.h): name it.
  setAccessibleName(QString::fromUtf8(caption));
  tabs->addTab(this, QString::fromUtf8(caption));
}

void Page::BringToFront() {
  for (QWidget* above = parentWidget(); above != nullptr; above = above->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(above)) {
      tabs->setCurrentWidget(this);
      return;
    }
  }
}
