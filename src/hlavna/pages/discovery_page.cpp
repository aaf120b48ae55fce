/*
 * Builds the devices table with its copy menu and login fields, starts discovery runs, and turns
 * the codes that workers post into table cells. A hostname code adds a device, and the serial and
 * address codes after it go to the latest row, so their order matters. Model and firmware come
 * from separate queries through model_queries_, and each answer carries a row ticket because the
 * rows may be cleared while it is on its way. Double click and Enter share one handler that picks
 * the action by column; the status and Modbus/SNMP actions leave the page as signals.
 */
#include "hlavna/pages/discovery_page.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include "hlavna/devices/device_columns.h"
#include "hlavna/devices/device_table.h"
#include "hlavna/devices/device_table_model.h"
#include "hlavna/logs/display_text.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/window/event_hook.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/window/menu_settings.h"
#include "hlavna/window/typed_key.h"
#include "hlavna/window/web_page_opener.h"
#include "komumikacna/discovery/discovery.h"
#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/http/device_web_page.h"
#include "komumikacna/settings.h"
#include "komumikacna/tcp_exchange.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"

using namespace komumikacna;

DiscoveryPage::DiscoveryPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status,
                             const MenuSettings& settings)
    : Page(tabs, "DiscoveryTAB", "Discovery", anchors), status_(status), settings_(settings) {
  // The model has to exist before the table that is built on it; the page is its parent and
  // destroys it.
  devices_ = new DeviceTableModel(this);
  NajdeneSG = Named(new DeviceTable(devices_, this), "NajdeneSG", " Discovered devices ");
  KeepFrameWhole(NajdeneSG);
  NajdeneSG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NajdeneSG->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  NajdeneSG->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  NajdeneSG->setContextMenuPolicy(Qt::CustomContextMenu);
  anchors_.Place(NajdeneSG, QRect(16, 16, 757, 236), kAllSides);

  najdenePM = Named(new QMenu(NajdeneSG), "najdenePM");
  // A QMenu does not show its actions' tooltips unless told to; the loop below gives each copy
  // action its status tip as tooltip.
  najdenePM->setToolTipsVisible(true);
  copyMNI = Named(najdenePM->addAction(QStringLiteral("Copy [CTRL + C]")), "copyMNI");
  copyMNI->setStatusTip(QStringLiteral(" CTRL + C "));
  najdenePM->addSeparator()->setObjectName("N2");
  CopyRowMNI = Named(najdenePM->addAction(QStringLiteral("Copy selected Row")), "CopyRowMNI");
  CopyRowMNI->setStatusTip(QStringLiteral(" Copy selected row to Clipboard "));
  CopyAllMNI = Named(najdenePM->addAction(QStringLiteral("Copy all Data")), "CopyAllMNI");
  CopyAllMNI->setStatusTip(QStringLiteral(" Copy All data to Clipboard "));
  for (QAction* action : {copyMNI, CopyRowMNI, CopyAllMNI}) action->setToolTip(action->statusTip());
  // For a scroll area this signal gives the point in viewport coordinates. Mapping it from
  // NajdeneSG itself would shift the menu by the header and the frame.
  connect(NajdeneSG, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { najdenePM->popup(NajdeneSG->viewport()->mapToGlobal(at)); });

  DiscoveryB = Named(new QPushButton(QStringLiteral("Start &Discovery"), this), "DiscoveryB",
                     " Look for Devices on the Local Network ");
  anchors_.Place(DiscoveryB, QRect(16, 284, 168, 33), kLeftBottom);

  // The fields start out with the default login; what is typed into them counts only while
  // default_credentials is off, see DeviceCredentials.
  const auto& login = DefaultCredentials();
  usernameLE =
      NewLabeledEdit(anchors_, this, "usernameLE", "User &Name", QString::fromStdString(login.user),
                     QRect(480, 282, 128, 33), kRightBottom);
  passLE =
      NewLabeledEdit(anchors_, this, "passLE", "&Password", QString::fromStdString(login.password),
                     QRect(640, 282, 128, 33), kRightBottom);
  passLE->setEchoMode(QLineEdit::Password);
  broadcadrLE = NewLabeledEdit(
      anchors_, this, "broadcadrLE", "&Broadcast Addr.", QString(), QRect(210, 282, 168, 33),
      kLeftBottom,
      " Broadcast address, if you have more Network interfaces, use something like 192.168.1.255 ");
  broadcadrLE->setText(QString::fromStdString(BroadcastAddress.Get()));

  connect(DiscoveryB, &QPushButton::clicked, this, &DiscoveryPage::DiscoveryBClick);
  connect(copyMNI, &QAction::triggered, this, &DiscoveryPage::copyMNIClick);
  connect(CopyRowMNI, &QAction::triggered, this, &DiscoveryPage::CopyRowMNIClick);
  connect(CopyAllMNI, &QAction::triggered, this, &DiscoveryPage::CopyAllMNIClick);
  // The clicked index is dropped: the handler reads the current cell, which is what lets the Enter
  // key use it too.
  connect(NajdeneSG, &QAbstractItemView::doubleClicked, this, [this] { NajdeneSGDblClick(); });

  EventHook::Install(NajdeneSG, QEvent::KeyPress, [this](QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      // The table's own copy: the selected block (a single cell is its text alone).
      if (NajdeneSG->selectionModel()->hasSelection()) {
        QGuiApplication::clipboard()->setText(NajdeneSG->SelectedText());
      }
      // The copy key ends here even with nothing selected; the clipboard then keeps what it had.
      return true;
    }
    if (!IsEnterKey(key)) return false;  // the table's own handling
    NajdeneSGKeyPress(key);
    return true;
  });
}

// Each code listed here has its case in HandleNotify; one added here alone would fall through to
// the default there and do nothing.
std::vector<NotifyCode> DiscoveryPage::Codes() const {
  return {NotifyCode::DiscoveryIdle,  NotifyCode::DiscoveryBusy,    NotifyCode::DeviceHostname,
          NotifyCode::DeviceSerial,   NotifyCode::DeviceAddress,    NotifyCode::DeviceModel,
          NotifyCode::DeviceFirmware, NotifyCode::ModelFirmwareIdle};
}

void DiscoveryPage::HandleNotify(Notification& notification) {
  const std::string& text = notification.text;
  switch (notification.code) {
    case NotifyCode::DiscoveryIdle:
    case NotifyCode::DiscoveryBusy:
      SetEnabledKeepingFocus(DiscoveryB, notification.code == NotifyCode::DiscoveryIdle);
      break;
    // The hostname has to come first for each device, since the serial and address cases below
    // name no row and write to the latest one.
    case NotifyCode::DeviceHostname:
      devices_->AddDevice(BytesToDisplay(text));
      break;
    case NotifyCode::DeviceSerial:
      devices_->SetLatestSerial(BytesToDisplay(text));
      break;
    case NotifyCode::DeviceAddress:
      devices_->SetLatestAddress(BytesToDisplay(text));
      // The query reads the address out of the row, so it can start only now that SetLatestAddress
      // has stored it.
      if (settings_.auto_model_firmware) QueryModelFirmware(devices_->LatestRow());
      break;
    case NotifyCode::DeviceModel:
    case NotifyCode::DeviceFirmware:
      // Dropped when a later discovery has cleared its row.
      devices_->SetAnswer(
          PayloadOf<DeviceRowTicket>(notification),
          notification.code == NotifyCode::DeviceModel ? kModelColumn : kFirmwareColumn,
          BytesToDisplay(text));
      break;
    case NotifyCode::ModelFirmwareIdle:
      // model_queries_ was constructed with this code, and its count of running queries depends on
      // being told here that one has ended.
      model_queries_.Ended();
      break;
    default:
      break;
  }
}

// Adds up the columns before the last and gives the last one the rest less 4 pixels: in a table
// 757 wide with 600 taken, 757 - 600 - 4 = 153. The width is worked out once per call, so a later
// resize needs another call.
void DiscoveryPage::StretchLastColumn() {
  int others = 0;
  for (int column = 0; column < kLastDeviceColumn; ++column) others += NajdeneSG->columnWidth(column);
  NajdeneSG->setColumnWidth(kLastDeviceColumn, NajdeneSG->width() - others - 4);
}

// The setting and the fields are read on each call, so a change counts from the next request on.
// It reads widgets and therefore belongs on the window's thread.
std::pair<std::string, std::string> DiscoveryPage::DeviceCredentials() const {
  if (settings_.default_credentials) {
    return {DefaultCredentials().user, DefaultCredentials().password};
  }
  return {DisplayToBytes(usernameLE->text()), DisplayToBytes(passLE->text())};
}

// Rows whose address yields no host are left out, so positions in the result are not row numbers.
// A host listed in two rows is returned twice.
std::vector<std::string> DiscoveryPage::DeviceHosts() const {
  std::vector<std::string> hosts;
  for (int row = 0; row < devices_->DeviceCount(); ++row) {
    std::string host = SplitAddress(DisplayToBytes(devices_->Device(row)->address)).DeviceHost;
    if (!host.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

void DiscoveryPage::DiscoveryBClick() {
  if (!DiscoveryB->isEnabled()) return;  // a run is going on (File > Discovery is never disabled)
  // Disabled at once, not only when the run's busy code arrives, so a second click cannot
  // start a second run meanwhile.
  SetEnabledKeepingFocus(DiscoveryB, false);
  devices_->StartDiscovery();
  // Queries still waiting belong to rows that the new run has just cleared. Those already running
  // go on, and their tickets let SetAnswer drop what they bring.
  model_queries_.DropWaiting();
  status_->clearMessage();
  // The worker is started without arguments, so the typed address has to be in the setting before
  // StartWorker.
  BroadcastAddress.Set(DisplayToBytes(broadcadrLE->text()));
  StartWorker<TDiscoveryTH>();
  PostUiText("Discovery thread Start...", NotifyCode::LogStamped);
}

// The key hook passes only Enter on to this method; the check here covers direct calls.
void DiscoveryPage::NajdeneSGKeyPress(QKeyEvent* event) {
  if (IsEnterKey(event)) NajdeneSGDblClick();
}

void DiscoveryPage::NajdeneSGDblClick() {
  // With no current cell row() is -1, and the null check below relies on Device() giving null for
  // that.
  const QModelIndex current = NajdeneSG->currentIndex();
  const DeviceRecord* record = devices_->Device(current.row());
  // Rows without an address (the empty rows before the first run) have no device to act on.
  if (record == nullptr || record->address.isEmpty()) return;
  const QString address = record->address;
  const DeviceEndpoint device = SplitAddress(DisplayToBytes(address));
  switch (current.column()) {
    case kHostnameColumn:
      emit deviceStatusWanted(BytesToDisplay(device.DeviceHost + ":" + device.DevicePort));
      break;
    case kSerialColumn:
      // Only the host goes out, unlike the host:port above, because the Modbus page has a port
      // field of its own.
      emit deviceChosen(BytesToDisplay(device.DeviceHost));
      break;
    case kAddressColumn:
      OpenDeviceWebPage(address);
      break;
    case kModelColumn:
      QueryModelFirmware(current.row());
      break;
    default:  // No. and Firmware
      break;
  }
}

void DiscoveryPage::QueryModelFirmware(int row) {
  const DeviceRecord* record = devices_->Device(row);
  if (record == nullptr) return;
  const std::string address = DisplayToBytes(record->address);
  // An empty address names no device; asking it would reach this host instead.
  if (address.empty()) {
    devices_->ClearAnswers(row);
    return;
  }
  // The ticket ties the answer to the row as it is now; after a new run the same row number could
  // mean another device.
  const DeviceRowTicket ticket = devices_->Ticket(row);
  // The lambda runs on a worker and must not touch widgets, so address, login and ticket are
  // captured by value here. A query that has to wait keeps the login it was submitted with. Both
  // answers return through PostUiText and reach the cells in HandleNotify.
  model_queries_.Submit([address, login = DeviceCredentials(), ticket] {
    const ModelFirmware found = FetchModelFirmware(address, login.first, login.second);
    PostUiText(found.model, NotifyCode::DeviceModel, ticket);
    PostUiText(found.firmware, NotifyCode::DeviceFirmware, ticket);
  });
}

void DiscoveryPage::OpenDeviceWebPage(const QString& address) {
  const auto [user, password] = DeviceCredentials();
  const DeviceWebPage page = DeviceWebPageFor(DisplayToBytes(address), user, password);
  // The status text is shown whether or not there is a page to open; page.open alone decides about
  // the browser.
  status_->showMessage(BytesToDisplay(page.status));
  if (page.open) OpenWebPage(QUrl(BytesToDisplay(page.url), QUrl::TolerantMode), status_);
}

// Copies the current cell alone, while the copy key takes the whole selected block.
void DiscoveryPage::copyMNIClick() {
  const QModelIndex current = NajdeneSG->currentIndex();
  if (!current.isValid()) return;  // no row is current
  QGuiApplication::clipboard()->setText(devices_->Text(current.row(), current.column()));
}

// Starts at the hostname, so the row number is left out; CopyAllMNIClick includes it.
void DiscoveryPage::CopyRowMNIClick() {
  const QModelIndex current = NajdeneSG->currentIndex();
  if (!current.isValid()) return;  // no row is current
  QGuiApplication::clipboard()->setText(
      devices_->RowText(current.row(), kHostnameColumn, kLastDeviceColumn));
}

void DiscoveryPage::CopyAllMNIClick() {
  QString all;
  // The header first, then every row.
  for (int row = -1; row < devices_->rowCount(); ++row) {
    all += devices_->RowText(row, kNumberColumn, kLastDeviceColumn) + QStringLiteral("\r\n");
  }
  QGuiApplication::clipboard()->setText(all);
}
