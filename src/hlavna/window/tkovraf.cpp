// The window as a whole: creation, showing, closing, size rules, menus and the About box.
#include "hlavna/window/tkovraf.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>

#include "hlavna/mib/mib_catalog.h"
#include "hlavna/mib/mib_modules_dialog.h"
#include "hlavna/pages/data_page.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/watch/watch_sources.h"
#include "hlavna/window/accessibility.h"
#include "hlavna/window/snmpv3_users_dialog.h"
#include "hlavna/window/web_page_opener.h"
#include "hlavna/window/window_keys.h"
#include "komumikacna/settings.h"
#include "komumikacna/traps/trap_names.h"
#include "net/local_addresses.h"
#include "versioninfo/versioninfo.h"

namespace {

// The client size the controls' design geometry belongs to, and the window's first size.
constexpr QSize kDesignClient(799, 405);
// File > "Restore default window size".
constexpr QSize kDefaultClient(787, 405);
// At this width and below, the devices table's last column keeps its width.
constexpr int kNarrowestAdjustedWidth = 786;

}  // namespace

// The order of the steps matters: pages take the status bar, the settings and the MIB catalog, so
// those exist first; ConnectPages needs both the menu actions and the pages, and
// RouteNotifications asks the finished pages for their codes. FormCreate comes last, because it
// makes this window the main window handle and posts the first code.
TKOVRAF::TKOVRAF(QWidget* parent) : QMainWindow(parent), anchors_(kDesignClient) {
  InstallAccessibility();
  setObjectName(QStringLiteral("KOVRAF"));
  StrankyT = new QTabWidget(this);
  StrankyT->setObjectName(QStringLiteral("StrankyT"));
  setCentralWidget(StrankyT);
  HSB = statusBar();
  HSB->setObjectName(QStringLiteral("HSB"));
  HSB->setSizeGripEnabled(false);
  HSB->setFixedHeight(23);

  // The MIB modules load off this thread from the start; names appear when they are in.
  MibModules = new MibCatalog(this);
  MibModules->Reload();
  BuildMenus();
  BuildPages();
  ConnectPages();
  RouteNotifications();
  // Key events go to the control with the focus, and the window itself would get only those the
  // control leaves unhandled. A filter on the application sees them first; eventFilter then
  // narrows them to this window.
  qApp->installEventFilter(this);

  // resizeEvent takes the menu bar's height off again, so the anchors start from exactly 799 by
  // 405. The size hint stands in for the height, as the bar is not laid out yet.
  resize(kDesignClient.width(), kDesignClient.height() + menuBar()->sizeHint().height());
  FormCreate();
}

// The pages' servers are asked to end as the pages go (they are not waited for).
TKOVRAF::~TKOVRAF() {
  // Cleared only while it still points here, so that a handle set to another window since is left
  // alone.
  if (komumikacna::MainWindowHandle() == this) komumikacna::SetMainWindowHandle(nullptr);
  if (MibNamesMN->isChecked()) komumikacna::SetTrapNames(nullptr);  // its database goes with it
}

void TKOVRAF::BuildPages() {
  DiscoveryTAB = new DiscoveryPage(StrankyT, anchors_, HSB, settings_);
  // The function reads the credentials when the data page calls it, not now, so a later change on
  // the discovery page counts.
  XMLsTAB = new DataPage(StrankyT, anchors_, [this] { return DiscoveryTAB->DeviceCredentials(); });
  ModbusTAB = new ModbusPage(StrankyT, anchors_, HSB);
  SnmpTAB = new SnmpPage(StrankyT, anchors_, MibModules);
  TrapTAB = new TrapPage(StrankyT, anchors_);
  HttpTAB = new HttpServerPage(StrankyT, anchors_);
  LogTAB = new LogPage(StrankyT, anchors_);
  WatchTAB = new WatchPage(StrankyT, anchors_, HSB);
}

void TKOVRAF::ConnectPages() {
  connect(MenuItem6, &QAction::triggered, this, &TKOVRAF::MenuItem6Click);
  connect(restorewinsizeMN, &QAction::triggered, this, &TKOVRAF::restorewinsizeMNClick);
  connect(MenuItem4, &QAction::triggered, this, &TKOVRAF::MenuItem4Click);
  connect(DebugMN, &QAction::triggered, this, &TKOVRAF::DebugMNClick);
  connect(UDPbindMN, &QAction::triggered, this, &TKOVRAF::UDPbindMNClick);
  connect(AnswerInformsMN, &QAction::triggered, this, &TKOVRAF::AnswerInformsMNClick);
  connect(MibNamesMN, &QAction::triggered, this, &TKOVRAF::MibNamesMNClick);
  // A finished load runs the same slot as the tick: with names on, the newly loaded database
  // replaces the one in use; with names off, none is set.
  connect(MibModules, &MibCatalog::Loaded, this, &TKOVRAF::MibNamesMNClick);
  connect(mibModulesMN, &QAction::triggered, this, &TKOVRAF::MibModulesMNClick);
  connect(openWatchListMN, &QAction::triggered, this, &TKOVRAF::OpenWatchListClick);
  connect(saveWatchListMN, &QAction::triggered, this, &TKOVRAF::SaveWatchListClick);
  connect(webmakermn, &QAction::triggered, this, &TKOVRAF::webmakermnClick);
  connect(MenuItem5, &QAction::triggered, this, &TKOVRAF::MenuItem5Click);
  connect(snmpv3UsersMN, &QAction::triggered, this, [this] {
    ShowSnmpV3UsersDialog(this);
    // The users dialog returns only when it is closed, so the SNMP page catches up once, after all
    // the edits.
    SnmpTAB->FollowUsers();
  });
  connect(getlogcsvMN, &QAction::triggered, XMLsTAB, &DataPage::getlogcsvMNClick);

  // toggled reports changes only, so the ticks' initial states are copied before the connections
  // take over.
  settings_.default_credentials = AddAdminMN->isChecked();
  settings_.auto_model_firmware = AutoFwMN->isChecked();
  connect(AddAdminMN, &QAction::toggled, this,
          [this](bool ticked) { settings_.default_credentials = ticked; });
  connect(AutoFwMN, &QAction::toggled, this,
          [this](bool ticked) { settings_.auto_model_firmware = ticked; });

  ConnectWatchSources(WatchTAB, DiscoveryTAB, ModbusTAB, SnmpTAB, HttpTAB, MibModules);

  // A devices-table cell hands its device to the page that acts on it.
  connect(DiscoveryTAB, &DiscoveryPage::deviceStatusWanted, XMLsTAB, &DataPage::ShowDeviceStatus);
  // Both pages take over the device, but only the Modbus page comes to the front.
  connect(DiscoveryTAB, &DiscoveryPage::deviceChosen, this, [this](const QString& host) {
    ModbusTAB->UseDevice(host);
    SnmpTAB->UseDevice(host);
    ModbusTAB->BringToFront();
  });
}

void TKOVRAF::FormCreate() {
  komumikacna::SetMainWindowHandle(this);
  UDPbindMN->setChecked(true);
  // HandleWindowNotify answers this code by posting the start codes of the HTTP and trap servers,
  // so they start through the notification queue and not inside the constructor.
  komumikacna::PostUiCode(komumikacna::NotifyCode::AutoStart);
}

// Qt sends a show event each time the window is shown, also after it was hidden or minimized; the
// flag keeps FormShow to the first time.
void TKOVRAF::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!shown_once_) {
    shown_once_ = true;
    FormShow();
  }
}

void TKOVRAF::FormShow() {
  komumikacna::PostUiText("Local Addresses:" + net::LocalAddresses(),
                          komumikacna::NotifyCode::LogStamped);
  DiscoveryTAB->BringToFront();
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
}

// With Shift held the window closes without a question. ShiftHeld comes from the key events seen
// by eventFilter, so it tells the state at the last key event in this window.
bool TKOVRAF::FormCloseQuery() {
  if (ShiftHeld) return true;
  QMessageBox question(QMessageBox::Question, windowTitle(),
                       QStringLiteral("Do you want to close?"), QMessageBox::Yes | QMessageBox::No,
                       this);
  question.setObjectName(QStringLiteral("closeQuestion"));
  return question.exec() == QMessageBox::Yes;
}

void TKOVRAF::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

// The test for a widget keeps out the native window object, which gets key events too, and makes
// the cast valid. Dialogs are windows of their own, so their keys pass untouched. ShiftHeld is
// updated before HandleWindowKey runs, so it is right even when that consumes the press.
bool TKOVRAF::eventFilter(QObject* watched, QEvent* event) {
  const bool key_press = event->type() == QEvent::KeyPress;
  if ((key_press || event->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key_press) {
      FormKeyUp(key);
    } else {
      FormKeyDown(key);
      if (HandleWindowKey(watched, key, StrankyT)) return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Qt gives the modifiers as they are just after the event, so pressing Shift alone already sets
// this. Any press without Shift clears it, which also corrects a release that went to another
// window.
void TKOVRAF::FormKeyDown(const QKeyEvent* key) {
  ShiftHeld = (key->modifiers() & Qt::ShiftModifier) != 0;
}

// Releasing another key while Shift stays down changes nothing; a release can only clear the flag.
void TKOVRAF::FormKeyUp(const QKeyEvent* key) {
  if ((key->modifiers() & Qt::ShiftModifier) == 0) ShiftHeld = false;
}

void TKOVRAF::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The client area: the window below its menu bar.
  anchors_.Apply(QSize(width(), height() - menuBar()->height()));
  // Comes after the anchors have placed the controls, so the column is stretched to the table's
  // new size.
  FormResize();
}

void TKOVRAF::FormResize() {
  // Compares the whole window's width: at 786 the column is left alone, at 787, the default width,
  // it is stretched.
  if (width() > kNarrowestAdjustedWidth) DiscoveryTAB->StretchLastColumn();
}

void TKOVRAF::restorewinsizeMNClick() {
  // A maximized or full-screen window has to return to its normal state first, or the new size
  // would not show.
  if (isMaximized() || isFullScreen()) showNormal();
  // The menu bar's height is added because resizeEvent subtracts it: the client area ends up 787
  // by 405.
  resize(kDefaultClient.width(), kDefaultClient.height() + menuBar()->height());
}

// exit(), not quit(): quit() would close the window first, and closing asks the question.
void TKOVRAF::MenuItem4Click() { QCoreApplication::exit(0); }

void TKOVRAF::MenuItem6Click() {
  DiscoveryTAB->BringToFront();
  DiscoveryTAB->DiscoveryBClick();
}

// A checkable action changes its tick before triggered is sent, so isChecked() here, and in the
// slots below, is already the new state.
void TKOVRAF::DebugMNClick() { komumikacna::DebugLog = DebugMN->isChecked(); }

void TKOVRAF::UDPbindMNClick() { komumikacna::BindAllLocal = UDPbindMN->isChecked(); }

void TKOVRAF::AnswerInformsMNClick() { komumikacna::AnswerInforms = AnswerInformsMN->isChecked(); }

// Runs on the menu click and after each load of the modules. A null database turns the names off,
// as the destructor does before the catalog goes.
void TKOVRAF::MibNamesMNClick() {
  komumikacna::SetTrapNames(MibNamesMN->isChecked() ? MibModules->Database() : nullptr);
}

void TKOVRAF::MibModulesMNClick() { ShowMibModulesDialog(*MibModules, this); }

void TKOVRAF::webmakermnClick() {
  OpenWebPage(QUrl(QStringLiteral("https://www.dazuzer.com/")), HSB);
}

QString TKOVRAF::AboutText() const {
  return TVersionInfo::HeaderLines(TVersionInfo::Get()) + "\r\n\r\n" +
         TVersionInfo::ToolchainLine() + "\r\n" + TVersionInfo::ProcessorTagsLine();
}

void TKOVRAF::MenuItem5Click() {
  QMessageBox about(QMessageBox::Information, windowTitle(), AboutText(), QMessageBox::Ok, this);
  about.setObjectName(QStringLiteral("aboutBox"));
  // Keeps the line breaks of AboutText, which rich text would run together.
  about.setTextFormat(Qt::PlainText);
  about.exec();
}
