#include "hlavna/window/window_keys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>

#include "hlavna/window/typed_key.h"

namespace {

// +1 for the next page, -1 for the previous one, 0 for a key that switches none.
int PageStep(const QKeyEvent* key) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool shift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
  if (modifiers != Qt::ControlModifier && !shift) return 0;
  switch (key->key()) {
    case Qt::Key_Tab:
      return shift ? -1 : 1;
    case Qt::Key_Backtab:
      return -1;
    case Qt::Key_PageDown:
      return shift ? 0 : 1;
    case Qt::Key_PageUp:
      return shift ? 0 : -1;
    default:
      return 0;
  }
}

}  // namespace

bool HandleWindowKey(QObject* receiver, const QKeyEvent* key, QTabWidget* pages) {
  if (const int step = PageStep(key); step != 0) {
    const int count = pages->count();
    pages->setCurrentIndex((pages->currentIndex() + step + count) % count);
    return true;
  }
  // Outside dialogs a push button takes only Space; Enter is the default button's there.
  auto* button = qobject_cast<QPushButton*>(receiver);
  if (button == nullptr || !IsEnterKey(key) || !button->isEnabled() || key->isAutoRepeat() ||
      (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
    return false;
  }
  button->click();
  return true;
}
