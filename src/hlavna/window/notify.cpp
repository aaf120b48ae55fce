// The queue pump: what workers post reaches the page its code belongs to, in order, in
// slices that leave the window free to answer between them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStatusBar>

#include "hlavna/logs/display_text.h"
#include "hlavna/pages/data_page.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/text_helpers.h"
#include "net/clock.h"

using komumikacna::NotifyCode;

namespace {

// Wakes the window to handle the notifications queued for it.
const QEvent::Type kNotifyEvent = static_cast<QEvent::Type>(QEvent::User + 15);
// Notifications are handled in slices this long; input, painting and timers are served
// between them, so the window answers even while workers post faster than it can show.
constexpr qint64 kSliceMs = 4;

// The status bar's last painting at once, in TickMs; kept on the bar itself.
constexpr char kStatusPaintedAt[] = "statusPaintedAt";
constexpr std::int64_t kFrameMs = 16;

// Sets the text and paints the bar at once, so that it shows even when the window is about to
// block; but at most once per display frame: in a flood of status texts (one per trap) the
// ones in between could not be seen, and painting each would stall the window. Those are
// painted with the next regular update.
void ShowStatusText(QStatusBar* bar, const QString& text) {
  bar->showMessage(text);
  const std::int64_t now = net::TickMs();
  const QVariant painted_at = bar->property(kStatusPaintedAt);
  if (painted_at.isValid() && now - painted_at.toLongLong() < kFrameMs) return;
  bar->repaint();
  bar->setProperty(kStatusPaintedAt, QVariant::fromValue<qlonglong>(now));
}

}  // namespace

void TKOVRAF::RouteNotifications() {
  for (Page* page : std::initializer_list<Page*>{DiscoveryTAB, XMLsTAB, ModbusTAB, SnmpTAB, TrapTAB,
                                                 HttpTAB, LogTAB, WatchTAB}) {
    for (const NotifyCode code : page->Codes()) routes_.emplace(code, page);
  }
}

void TKOVRAF::Deliver(NotifyCode code, std::string text, komumikacna::Payload payload) {
  Notification notification{code, std::move(text), std::move(payload), std::nullopt};
  if (const auto route = routes_.find(code); route != routes_.end()) {
    route->second->Prepare(notification);
  }
  Queue(std::move(notification));
}

void TKOVRAF::DeliverLines(NotifyCode code, text::LineStore lines) {
  Queue(Notification{code, std::string(), {}, std::move(lines)});
}

void TKOVRAF::Queue(Notification notification) {
  if (notifications_.Push(std::move(notification))) {
    QCoreApplication::postEvent(this, new QEvent(kNotifyEvent));
  }
}

bool TKOVRAF::event(QEvent* event) {
  if (event->type() == kNotifyEvent) {
    HandleQueued(true);
    return true;
  }
  return QMainWindow::event(event);
}

void TKOVRAF::HandleQueued(bool bounded) {
  QElapsedTimer clock;
  clock.start();
  // What was posted up to this turn; what its handling posts waits for the next turn.
  if (bounded && taken_.empty()) taken_ = notifications_.TakeAll();
  while (!taken_.empty()) {
    Notification notification = std::move(taken_.front());
    taken_.pop_front();
    HandleNotify(notification);
    if (bounded && clock.elapsed() >= kSliceMs) break;
  }
  if (bounded && (!taken_.empty() || notifications_.Settle())) {
    QCoreApplication::postEvent(this, new QEvent(kNotifyEvent));
  }
}

void TKOVRAF::HandleNotify(NotifyCode code, const std::string& text,
                           komumikacna::Payload payload) {
  Notification notification{code, text, std::move(payload), std::nullopt};
  HandleNotify(notification);
}

void TKOVRAF::HandleNotify(Notification& notification) {
  if (const auto route = routes_.find(notification.code); route != routes_.end()) {
    route->second->HandleNotify(notification);
  } else {
    HandleWindowNotify(notification);
  }
}

void TKOVRAF::HandleWindowNotify(const Notification& notification) {
  switch (notification.code) {
    case NotifyCode::StatusText:
      ShowStatusText(HSB, BytesToDisplay(notification.text));
      break;
    case NotifyCode::AutoStart:
      komumikacna::PostUiCode(NotifyCode::StartHttpServer);
      komumikacna::PostUiCode(NotifyCode::StartTrapServer);
      break;
    default:
      break;  // no one's
  }
}
