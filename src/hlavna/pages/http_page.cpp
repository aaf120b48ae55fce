/*
 * Runs the push server from a tab and shows what it receives. The start button launches a worker
 * whose posts come back through HandleNotify as idle and busy codes, log lines, sizes and the last
 * body. Prepare splits that body into lines on the poster's thread; HandleNotify shows the lines,
 * keeps a joined copy and emits it for the Watch. The response text travels the other way, from
 * its edit into the shared PostResponse, when the edit loses focus or Enter is pressed. The two
 * logs cover each other when maximised, and each carries its own state as a widget property.
 */
#include "hlavna/pages/http_page.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>

#include "hlavna/logs/display_text.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "hlavna/watch/watch_buttons.h"
#include "hlavna/watch/window_event_outlets.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/window/event_hook.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/window/typed_key.h"
#include "komumikacna/http/push_server.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "net/local_addresses.h"

using namespace komumikacna;

namespace {

// Must match the width HttpMO is placed with in the constructor, since restoring the memo sets
// this width again.
constexpr int kHttpMODesignWidth = 448;
constexpr int kRightMargin = 16;
constexpr int kMemoGap = 5;
// The memos' Tag: 1 while maximised, 0 (also when never set) at normal size.
constexpr char kTag[] = "Tag";

bool IsMaximised(const QWidget* memo) { return memo->property(kTag).toInt() == 1; }
void SetMaximised(QWidget* memo, bool maximised) { memo->setProperty(kTag, maximised ? 1 : 0); }

// Double click and Enter both run the memo's maximise / restore handler.
template <class Handler>
void HookMaximiseRestore(QAbstractScrollArea* memo, Handler handler) {
  // A scroll area's mouse events arrive at its viewport and its keys at the area itself, hence two
  // hooks on different widgets. Returning true keeps the event from the memo.
  EventHook::Install(memo->viewport(), QEvent::MouseButtonDblClick, [handler](QEvent*) {
    handler();
    return true;
  });
  EventHook::Install(memo, QEvent::KeyPress, [handler](QEvent* event) {
    if (!IsEnterKey(static_cast<QKeyEvent*>(event))) return false;
    handler();
    return true;
  });
}

// Cuts one line end at most: "OK\r\n" gives "OK", "OK\r\n\r\n" gives "OK\r\n", and a lone "\n"
// stays. The size test comes first because size() - 2 would wrap around on a shorter text.
std::string WithoutTrailingLineEnd(std::string text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  return text;
}

}  // namespace

HttpServerPage::HttpServerPage(QTabWidget* tabs, Anchors& anchors)
    : Page(tabs, "HttpTAB", "HTTP server", anchors) {
  HttpMO = NewLog(this, "HttpMO", " HTTP server communication log ");
  anchors_.Place(HttpMO, QRect(16, 64, 448, 260), kTopLeftBottom);
  httpstartB = Named(new QPushButton(QStringLiteral("Start &HTTP Server"), this), "httpstartB");
  anchors_.Place(httpstartB, QRect(112, 14, 192, 33));
  HttpStopB = Named(new QPushButton(QStringLiteral("S&top HTTP Server"), this), "HttpStopB");
  anchors_.Place(HttpStopB, QRect(320, 14, 192, 33));
  httpporte = NewSpin(this, "httpporte", 1, 65534, 1080, " HTTP server Port ");
  anchors_.Place(httpporte, QRect(16, 14, 80, 23));
  LastdataMO = NewLog(this, "LastdataMO",
                      " Last datata received by HTTP server (Double Click or [Enter] to maximize "
                      "/ restore) ");
  LastdataMO->SetText("Last data received");
  LastdataMO->setBackgroundRole(QPalette::Window);
  {
    QPalette palette = LastdataMO->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    LastdataMO->setPalette(palette);
  }
  anchors_.Place(LastdataMO, QRect(472, 94, 304, 230), kAllSides);
  // Above the last data: its values can be watched.
  std::tie(addWatchB, watchAllB) =
      NewWatchButtons(this, anchors_, QRect(472, 64, 140, 25), QRect(616, 64, 160, 25));
  // There is nothing to watch before a push has come; the first PushLastData enables both buttons.
  for (QPushButton* button : {addWatchB, watchAllB}) button->setEnabled(false);
  PostResponseED = Named(new QLineEdit(this), "PostResponseED", " Response to POST ");
  anchors_.Place(PostResponseED, QRect(528, 14, 136, 23), kTopRight);
  httpsLB = NewSizeLabel(this, "httpsLB");
  anchors_.Place(httpsLB, QRect(584, 14, 190, 33), kTopLeftRight);
  // The label's box reaches over the response edit; keep the edit usable above it.
  httpsLB->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Made after the edit, the label would stack above it, and the two boxes share x 584 to 663.
  httpsLB->lower();
  // The edit holds one line: the response without the line end that every reply adds.
  PostResponseED->setText(QString::fromStdString(WithoutTrailingLineEnd(PostResponse.Get())));

  connect(httpstartB, &QPushButton::clicked, this, &HttpServerPage::httpstartBClick);
  connect(HttpStopB, &QPushButton::clicked, this, &HttpServerPage::HttpStopBClick);
  connect(PostResponseED, &QLineEdit::returnPressed, this, &HttpServerPage::PostResponseEDExit);
  EventHook::Install(PostResponseED, QEvent::FocusOut, [this, edit = PostResponseED](QEvent*) {
    // The edit also loses focus while the window is being destroyed; by then the window is
    // no longer a main window (its own destructor has run) and there is nothing to update.
    if (qobject_cast<QMainWindow*>(edit->window()) != nullptr) PostResponseEDExit();
    return false;  // the edit still handles losing focus
  });
  HookMaximiseRestore(HttpMO, [this] { HttpMODblClick(); });
  HookMaximiseRestore(LastdataMO, [this] { LastdataMODblClick(); });
}

HttpServerPage::~HttpServerPage() { push_server_.RequestStop(); }

std::vector<NotifyCode> HttpServerPage::Codes() const {
  return {NotifyCode::HttpServerIdle, NotifyCode::HttpServerBusy, NotifyCode::PushLastData,
          NotifyCode::PushLogAdd,     NotifyCode::PushSize,       NotifyCode::StartHttpServer};
}

// Works on the notification alone, because it runs on the poster's thread while the window may be
// using the page's members.
void HttpServerPage::Prepare(Notification& notification) const {
  if (notification.code == NotifyCode::PushLastData) notification.lines = TakeLines(notification);
}

void HttpServerPage::HandleNotify(Notification& notification) {
  switch (notification.code) {
    case NotifyCode::HttpServerIdle:
    case NotifyCode::HttpServerBusy:
      SetEnabledKeepingFocus(httpstartB, notification.code == NotifyCode::HttpServerIdle);
      break;
    case NotifyCode::PushLastData: {
      text::LineStore lines = TakeLines(notification);
      last_push_body_.clear();
      // The body has to be collected before the lines are moved into the memo below.
      lines.ForEachPiece([this](std::string_view piece) {
        last_push_body_.append(piece);
        return true;
      });
      LastdataMO->SetLines(std::move(lines));
      for (QPushButton* button : {addWatchB, watchAllB}) button->setEnabled(true);
      // Comes last, so that a slot called from here finds LastPushBody() and the memo already
      // showing this push.
      emit pushReceived(last_push_body_);
      break;
    }
    case NotifyCode::PushLogAdd:
      AddMemoLines(HttpMO, notification.text);
      break;
    case NotifyCode::PushSize: {
      // A push still arriving shows its size so far as a negative count.
      const auto push = PayloadOf<komumikacna::PushProgress>(notification);
      httpsLB->setText(QString::fromStdString(
          SizeTextShort(push.complete ? push.bytes : -push.bytes, DecimalSeparator()) + "B"));
      break;
    }
    case NotifyCode::StartHttpServer:
      httpstartBClick();
      break;
    default:
      break;
  }
}

void HttpServerPage::httpstartBClick() {
  if (push_server_.Running()) return;  // as for the trap receiver: one server per window
  SetMemoText(HttpMO, "Local IP's: " + net::LocalAddresses());
  // Set before the worker starts, so that it cannot begin with the previous port. A later change
  // of the spin box counts from the next start.
  ServerPort = httpporte->value();
  push_server_ = StartWorker<TPostServerTH>(WindowEventOutlets::Shared());
}

void HttpServerPage::HttpStopBClick() { push_server_.RequestStop(); }

void HttpServerPage::PostResponseEDExit() {
  // Puts back the line end that the constructor cut for display: "OK" is stored as "OK\r\n", and
  // an empty edit as "\r\n" alone.
  PostResponse.Set(DisplayToBytes(PostResponseED->text()) + "\r\n");
}

void HttpServerPage::HttpMODblClick() {
  // The memo that is to be covered is lowered: the other one when maximising, this one when
  // restoring. Only the width changes; on a page 792 wide the maximised memo gets 792 - 16 - 16 =
  // 760.
  const bool maximise = !IsMaximised(HttpMO);
  (maximise ? LastdataMO : HttpMO)->lower();
  QRect geometry = HttpMO->geometry();
  geometry.setWidth(maximise ? width() - geometry.left() - kRightMargin : kHttpMODesignWidth);
  anchors_.Keep(HttpMO, geometry);
  SetMaximised(HttpMO, maximise);
}

void HttpServerPage::LastdataMODblClick() {
  const bool maximise = !IsMaximised(LastdataMO);
  (maximise ? HttpMO : LastdataMO)->lower();
  QRect geometry = LastdataMO->geometry();
  // The left edge moves first because the width is computed from it. With HttpMO at x 16 and 448
  // wide, restoring gives a left edge of 16 + 448 + 5 = 469; maximising starts at 16.
  geometry.moveLeft(maximise ? HttpMO->x() : HttpMO->x() + HttpMO->width() + kMemoGap);
  geometry.setWidth(width() - geometry.left() - kRightMargin);
  anchors_.Keep(LastdataMO, geometry);
  SetMaximised(LastdataMO, maximise);
}
