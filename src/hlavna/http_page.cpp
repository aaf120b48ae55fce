// The HTTP server page: starting and stopping the push server, the response text, and the
// two memos that maximise over each other on double click or Enter.
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>

#include "hlavna/event_hook.h"
#include "hlavna/log_view.h"
#include "hlavna/memo.h"
#include "hlavna/tkovraf.h"
#include "hlavna/typed_key.h"
#include "komumikacna/local_addresses.h"
#include "komumikacna/push_server.h"
#include "komumikacna/settings.h"

using namespace komumikacna;

namespace {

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

// The new geometry becomes the memo's design too, so that resizing the window keeps it.
void KeepGeometry(Anchors& anchors, QWidget* memo, QRect geometry, QSize client) {
  // Placement follows the window linearly: find the design that yields `geometry` now.
  anchors.SetDesign(memo, geometry);
  const QRect followed = anchors.GeometryFor(memo, client);
  anchors.SetDesign(memo, QRect(2 * geometry.left() - followed.left(),
                                2 * geometry.top() - followed.top(),
                                2 * geometry.width() - followed.width(),
                                2 * geometry.height() - followed.height()));
  memo->setGeometry(geometry);
}

// The window's client area, as the anchors count it.
QSize ClientSize(const QMainWindow& window) {
  return QSize(window.width(), window.height() - window.menuBar()->height());
}

}  // namespace

void TKOVRAF::ConnectHttpPage() {
  connect(httpstartB, &QPushButton::clicked, this, &TKOVRAF::httpstartBClick);
  connect(HttpStopB, &QPushButton::clicked, this, &TKOVRAF::HttpStopBClick);
  connect(PostResponseED, &QLineEdit::returnPressed, this, &TKOVRAF::PostResponseEDExit);
  EventHook::Install(PostResponseED, QEvent::FocusOut, [this, edit = PostResponseED](QEvent*) {
    // The edit also loses focus while the window is being destroyed; by then the window is
    // no longer a TKOVRAF (its own destructor has run) and there is nothing to update.
    if (qobject_cast<TKOVRAF*>(edit->window()) != nullptr) PostResponseEDExit();
    return false;  // the edit still handles losing focus
  });
  HookMaximiseRestore(HttpMO, [this] { HttpMODblClick(); });
  HookMaximiseRestore(LastdataMO, [this] { LastdataMODblClick(); });
}

void TKOVRAF::httpstartBClick() {
  if (push_server_.Running()) return;  // as for the trap receiver: one server per window
  SetMemoText(HttpMO, "Local IP's: " + LocalAddresses());
  ServerPort = httpporte->value();
  push_server_ = StartWorker<TPostServerTH>();
}

void TKOVRAF::HttpStopBClick() { push_server_.RequestStop(); }

void TKOVRAF::PostResponseEDExit() {
  PostResponse.Set(DisplayToBytes(PostResponseED->text()) + "\r\n");
}

void TKOVRAF::HttpMODblClick() {
  const bool maximise = !IsMaximised(HttpMO);
  (maximise ? LastdataMO : HttpMO)->lower();
  QRect geometry = HttpMO->geometry();
  geometry.setWidth(maximise ? HttpTAB->width() - geometry.left() - kRightMargin : kHttpMODesignWidth);
  KeepGeometry(anchors_, HttpMO, geometry, ClientSize(*this));
  SetMaximised(HttpMO, maximise);
}

void TKOVRAF::LastdataMODblClick() {
  const bool maximise = !IsMaximised(LastdataMO);
  (maximise ? HttpMO : LastdataMO)->lower();
  QRect geometry = LastdataMO->geometry();
  geometry.moveLeft(maximise ? HttpMO->x() : HttpMO->x() + HttpMO->width() + kMemoGap);
  geometry.setWidth(HttpTAB->width() - geometry.left() - kRightMargin);
  KeepGeometry(anchors_, LastdataMO, geometry, ClientSize(*this));
  SetMaximised(LastdataMO, maximise);
}
