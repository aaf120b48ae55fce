#include "hlavna/keep_focus.h"

#include <QApplication>
#include <QWidget>

#include "hlavna/page.h"

namespace {

// Set on a control whose focus was parked on its page when it was disabled.
constexpr char kFocusParked[] = "focusParkedOnPage";

// The page that holds the control, or its window for a control on no page.
QWidget* Keeper(QWidget* control) {
  for (QWidget* widget = control->parentWidget(); widget != nullptr;
       widget = widget->parentWidget()) {
    if (qobject_cast<Page*>(widget) != nullptr) return widget;
  }
  return control->window();
}

}  // namespace

void SetEnabledKeepingFocus(QWidget* control, bool enabled) {
  QWidget* keeper = Keeper(control);
  if (!enabled && control->isEnabled() && control->hasFocus()) {
    keeper->setFocus(Qt::OtherFocusReason);
    control->setProperty(kFocusParked, true);
  }
  control->setEnabled(enabled);
  if (enabled && control->property(kFocusParked).toBool()) {
    control->setProperty(kFocusParked, false);
    if (QApplication::focusWidget() == keeper) control->setFocus(Qt::OtherFocusReason);
  }
}
