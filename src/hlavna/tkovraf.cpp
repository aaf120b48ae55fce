// The window as a whole: creation, showing, closing, size rules, menus and the About box.
#include "hlavna/tkovraf.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>

#include "hlavna/log_view.h"
#include "komumikacna/local_addresses.h"
#include "komumikacna/settings.h"
#include "versioninfo/versioninfo.h"

namespace {

// Wakes the window to handle the notifications queued for it.
const QEvent::Type kNotifyEvent = static_cast<QEvent::Type>(QEvent::User + 15);
// Notifications are handled in slices this long; input, painting and timers are served
// between them, so the window answers even while workers post faster than it can show.
constexpr qint64 kSliceMs = 4;

// Client size the window opens with, menu bar not counted. anchors_ in tkovraf.h is built on the
// same 799 x 405, so a change to one needs the same change in the other.
constexpr QSize kDesignClient(799, 405);
// Size that restorewinsizeMNClick returns to. Its width of 787 is one more than
// kNarrowestAdjustedWidth, so FormResize still fits the last column at this size.
constexpr QSize kDefaultClient(787, 405);
constexpr int kLastColumn = 5;
constexpr int kNarrowestAdjustedWidth = 786;

// Removes one CR LF from the end: "OK\r\n" becomes "OK", and a lone "\n" stays. The size test
// comes first because size() - 2 would wrap round on a shorter text.
std::string WithoutTrailingLineEnd(std::string text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

}  // namespace

// The builders run first because the control pointers are null until then, and both the
// connections and FormCreate use them. The order of the page builders is also the order of the
// tabs.
TKOVRAF::TKOVRAF(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("KOVRAF"));
  StrankyT = new QTabWidget(this);
  StrankyT->setObjectName(QStringLiteral("StrankyT"));
  setCentralWidget(StrankyT);
  HSB = statusBar();
  HSB->setObjectName(QStringLiteral("HSB"));
  HSB->setSizeGripEnabled(false);
  HSB->setFixedHeight(23);

  BuildMenus();
  BuildDiscoveryPage();
  BuildDataPage();
  BuildModbusPage();
  BuildSnmpPage();
  BuildTrapPage();
  BuildHttpPage();
  BuildLogPage();

  connect(MenuItem6, &QAction::triggered, this, &TKOVRAF::MenuItem6Click);
  connect(restorewinsizeMN, &QAction::triggered, this, &TKOVRAF::restorewinsizeMNClick);
  connect(MenuItem4, &QAction::triggered, this, &TKOVRAF::MenuItem4Click);
  connect(DebugMN, &QAction::triggered, this, &TKOVRAF::DebugMNClick);
  connect(UDPbindMN, &QAction::triggered, this, &TKOVRAF::UDPbindMNClick);
  connect(webmakermn, &QAction::triggered, this, &TKOVRAF::webmakermnClick);
  connect(MenuItem5, &QAction::triggered, this, &TKOVRAF::MenuItem5Click);
  ConnectDiscoveryPage();
  ConnectDataPage();
  ConnectModbusPage();
  ConnectSnmpPage();
  ConnectTrapPage();
  ConnectHttpPage();
  // Installed on the application, since a key press goes to the focused control and the window
  // itself may not get it.
  qApp->installEventFilter(this);

  // The menu bar has not been laid out yet, so its size hint stands in for its height.
  resize(kDesignClient.width(), kDesignClient.height() + menuBar()->sizeHint().height());
  FormCreate();
}

TKOVRAF::~TKOVRAF() {
  // Another window may have registered itself since; only this window's own handle is cleared.
  if (komumikacna::MainWindowHandle() == this) komumikacna::SetMainWindowHandle(nullptr);
  // The servers belong to this window: ask them to end (they are not waited for).
  push_server_.RequestStop();
  trap_receiver_.RequestStop();
}

// Callable from worker threads: postEvent is thread-safe and takes ownership of the event. A
// wake-up is posted only when Push asks for one, so a burst of notifications need not fill the
// event queue.
void TKOVRAF::Deliver(int code, std::string text, std::int64_t number) {
  komumikacna::Notification notification{code, std::move(text), number, std::nullopt};
  PrepareLines(notification);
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

// The clock is read after each notification, so a turn handles at least one even if that one takes
// longer than kSliceMs. Unbounded, it only empties taken_: it takes nothing new and posts no
// wake-up.
void TKOVRAF::HandleQueued(bool bounded) {
  QElapsedTimer clock;
  clock.start();
  // What was posted up to this turn; what its handling posts waits for the next turn.
  if (bounded && taken_.empty()) taken_ = notifications_.TakeAll();
  while (!taken_.empty()) {
    // Moved out and popped before it is handled, because a handler can come back here through
    // FlushPendingLines and change the same deque.
    komumikacna::Notification notification = std::move(taken_.front());
    taken_.pop_front();
    HandleNotify(notification);
    if (bounded && clock.elapsed() >= kSliceMs) break;
  }
  if (bounded && (!taken_.empty() || notifications_.Settle())) {
    QCoreApplication::postEvent(this, new QEvent(kNotifyEvent));
  }
}

void TKOVRAF::FormCreate() {
  komumikacna::SetMainWindowHandle(this);
  for (LogView* memo : {LogMemo, DataMO, snmpMO, ModMO, TrapMO}) memo->clear();
  // The edit holds one line: the response without the line end that every reply adds.
  PostResponseED->setText(
      QString::fromStdString(WithoutTrailingLineEnd(komumikacna::PostResponse.Get())));
  broadcadrLE->setText(QString::fromStdString(komumikacna::BroadcastAddress.Get()));
  // These values replace the builder's presets of 4, 6 and 2. The page is already connected, so
  // its handlers see the changes.
  funcSPE->setValue(3);
  regSPE->setValue(1000);
  dataSPE->setValue(8);
  UDPbindMN->setChecked(true);
  komumikacna::PostUiCode(komumikacna::AutoStart);
}

// Qt sends a show event each time the window is shown again; the flag keeps FormShow from
// resetting the tab and fonts.
void TKOVRAF::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TKOVRAF::FormShow() {
  komumikacna::PostUiText("Local Addresses:" + komumikacna::LocalAddresses(),
                          komumikacna::LogStamped);
  StrankyT->setCurrentWidget(DiscoveryTAB);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  LogMemo->setFont(LogFont());
  for (LogView* memo : {DataMO, ModMO, HttpMO, LastdataMO, snmpMO}) memo->setFont(LogFont());
  TrapMO->setFont(LogMemo->font());
}

// Any answer but Yes keeps the window open. exec() runs its own event loop, so queued
// notifications are still handled while the question is up.
bool TKOVRAF::FormCloseQuery() {
  if (ShiftHeld) return true;
  QMessageBox question(QMessageBox::Question, windowTitle(), QStringLiteral("Do you want to close?"),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setObjectName(QStringLiteral("closeQuestion"));
  return question.exec() == QMessageBox::Yes;
}

void TKOVRAF::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) event->accept();
  else event->ignore();
}

// Only watches: the base class's result is returned, so the control still gets its key. Keys typed
// in a message box are left out, since its window() is the box. One key may pass here several
// times on its way up the parents, which does no harm to a flag.
bool TKOVRAF::eventFilter(QObject* watched, QEvent* event) {
  const bool key_press = event->type() == QEvent::KeyPress;
  if ((key_press || event->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key_press) FormKeyDown(key);
    else FormKeyUp(key);
  }
  return QMainWindow::eventFilter(watched, event);
}

void TKOVRAF::FormKeyDown(const QKeyEvent* key) {
  ShiftHeld = (key->modifiers() & Qt::ShiftModifier) != 0;
}

// Letting go of another key while Shift is still down keeps the flag set.
void TKOVRAF::FormKeyUp(const QKeyEvent* key) {
  if ((key->modifiers() & Qt::ShiftModifier) == 0) ShiftHeld = false;
}

void TKOVRAF::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Anchors go first, because FormResize reads the width the table has just been given.
  anchors_.Apply(QSize(width(), height() - menuBar()->height()));
  FormResize();
}

void TKOVRAF::FormResize() {
  if (width() <= kNarrowestAdjustedWidth) return;
  int others = 0;
  for (int column = 0; column < kLastColumn; ++column) others += NajdeneSG->columnWidth(column);
  // Gives the last column what the others leave, less 4 pixels: a table 757 wide with columns of
  // 40, 130, 156, 175 and 96 (597 together) gives it 156.
  NajdeneSG->setColumnWidth(kLastColumn, NajdeneSG->width() - others - 4);
}

void TKOVRAF::restorewinsizeMNClick() {
  // Leaves the maximized or full-screen state first, so that the new size applies to a normal
  // window.
  if (isMaximized() || isFullScreen()) showNormal();
  resize(kDefaultClient.width(), kDefaultClient.height() + menuBar()->height());
}

// exit(), not quit(): quit() would close the window first, and closing asks the question.
void TKOVRAF::MenuItem4Click() { QCoreApplication::exit(0); }

void TKOVRAF::MenuItem6Click() {
  StrankyT->setCurrentWidget(DiscoveryTAB);
  DiscoveryBClick();
}

// Qt flips a checkable action before it emits triggered, so isChecked() is already the new state
// here and in UDPbindMNClick.
void TKOVRAF::DebugMNClick() { komumikacna::DebugLog = DebugMN->isChecked(); }

void TKOVRAF::UDPbindMNClick() { komumikacna::BindAllLocal = UDPbindMN->isChecked(); }

void TKOVRAF::webmakermnClick() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("https://www.dazuzer.com/")));
}

QString TKOVRAF::AboutText() const {
  return TVersionInfo::HeaderLines(TVersionInfo::Get()) + "\r\n\r\n" +
         TVersionInfo::ToolchainLine() + "\r\n" + TVersionInfo::ProcessorTagsLine();
}

void TKOVRAF::MenuItem5Click() {
  QMessageBox about(QMessageBox::Information, windowTitle(), AboutText(), QMessageBox::Ok, this);
  about.setObjectName(QStringLiteral("aboutBox"));
  // Plain text keeps the CR LF line breaks; as rich text they would run together.
  about.setTextFormat(Qt::PlainText);
  about.exec();
}
