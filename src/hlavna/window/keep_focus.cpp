#include "hlavna/window/keep_focus.h"

#include <QWidget>

#include "hlavna/pages/page.h"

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

// The window's focus, whether or not the window is active: Qt moves the focus of a disabled
// control on in an inactive window too (a run may end while the user is in another program).
bool HoldsWindowFocus(const QWidget* widget) { return widget->window()->focusWidget() == widget; }

}  // namespace

void SetEnabledKeepingFocus(QWidget* control, bool enabled) {
  QWidget* keeper = Keeper(control);
  if (!enabled && control->isEnabled() && HoldsWindowFocus(control)) {
    keeper->setFocus(Qt::OtherFocusReason);
    control->setProperty(kFocusParked, true);
  }
  control->setEnabled(enabled);
  if (enabled && control->property(kFocusParked).toBool()) {
    control->setProperty(kFocusParked, false);
    if (HoldsWindowFocus(keeper)) control->setFocus(Qt::OtherFocusReason);
  }
}
