#include "hlavna/pages/trap_page.h"

#include <QPushButton>
#include <QSpinBox>

#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "hlavna/watch/window_event_outlets.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/window/keep_focus.h"
#include "komumikacna/traps/trap_receiver.h"

using komumikacna::NotifyCode;

TrapPage::TrapPage(QTabWidget* tabs, Anchors& anchors)
    : Page(tabs, "TrapTAB", "SNMP Trap", anchors) {
  trapstart = Named(new QPushButton(QStringLiteral("Start SNMP &Trap Server"), this), "trapstart");
  anchors_.Place(trapstart, QRect(112, 14, 192, 33));
  trapstop = Named(new QPushButton(QStringLiteral("Sto&p SNMP Trap Server"), this), "trapstop");
  anchors_.Place(trapstop, QRect(320, 14, 192, 33));
  TrapMO = NewLog(this, "TrapMO", " SNMP Trap receive log  ");
  anchors_.Place(TrapMO, QRect(16, 65, 760, 259), kAllSides);
  trapporte = NewSpin(this, "trapporte", 1, 65534, 162, " UDP port ");
  anchors_.Place(trapporte, QRect(16, 14, 80, 23));

  connect(trapstart, &QPushButton::clicked, this, &TrapPage::trapstartClick);
  connect(trapstop, &QPushButton::clicked, this, &TrapPage::trapstopClick);
}

TrapPage::~TrapPage() { trap_receiver_.RequestStop(); }

std::vector<NotifyCode> TrapPage::Codes() const {
  return {NotifyCode::TrapServerIdle, NotifyCode::TrapServerBusy, NotifyCode::TrapLogAdd,
          NotifyCode::TrapLogSet, NotifyCode::StartTrapServer};
}

// Only the code that replaces the whole log is split ahead. This can run off the window's thread,
// so it must touch no widget.
void TrapPage::Prepare(Notification& notification) const {
  if (notification.code == NotifyCode::TrapLogSet) notification.lines = TakeLines(notification);
}

void TrapPage::HandleNotify(Notification& notification) {
  switch (notification.code) {
    case NotifyCode::TrapServerIdle:
    case NotifyCode::TrapServerBusy:
      // The port is read only at a start, so its field is locked while the receiver is busy.
      // trapstop stays enabled; trapstopClick checks for itself whether there is something to
      // stop.
      SetEnabledKeepingFocus(trapstart, notification.code == NotifyCode::TrapServerIdle);
      trapporte->setEnabled(notification.code == NotifyCode::TrapServerIdle);
      break;
    case NotifyCode::TrapLogAdd:
      AddMemoLines(TrapMO, notification.text);
      break;
    case NotifyCode::TrapLogSet:
      TrapMO->SetLines(TakeLines(notification));
      break;
    // A start by notification takes the same path as a click, with its check for a running
    // receiver.
    case NotifyCode::StartTrapServer:
      trapstartClick();
      break;
    default:
      break;
  }
}

void TrapPage::trapstartClick() {
  // A click that reaches us before the busy code has disabled Start must not start a second
  // receiver and lose the handle of the running one.
  if (trap_receiver_.Running()) return;
  komumikacna::TrapPortText.Set(std::to_string(trapporte->value()));
  trap_receiver_ = komumikacna::StartWorker<komumikacna::TTrapTH>(WindowEventOutlets::Shared());
}

void TrapPage::trapstopClick() {
  // The handle is kept: until the receiver has really ended, Running() still holds and Start does
  // nothing.
  if (trap_receiver_.Running()) trap_receiver_.RequestStop();
}
