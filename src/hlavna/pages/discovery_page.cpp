#include "hlavna/pages/discovery_page.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/devices/device_columns.h"
#include "hlavna/devices/device_table.h"
#include "hlavna/devices/device_table_look.h"
#include "hlavna/logs/display_text.h"
#include "hlavna/window/event_hook.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/window/menu_settings.h"
#include "hlavna/window/typed_key.h"
#include "hlavna/window/web_page_opener.h"
#include "komumikacna/http/device_web_page.h"
#include "komumikacna/discovery/discovery.h"
#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/settings.h"
#include "komumikacna/net/tcp_exchange.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"

using namespace komumikacna;

namespace {

// A model query's ticket: the discovery start (generation) above, the row below.
constexpr int kGenerationShift = 32;
constexpr std::int64_t kRowMask = 0xFFFFFFFF;

// The hint of every cell of a column, header included.
QString CellHint(int column) {
  switch (column) {
    case kHostnameColumn:
      return QStringLiteral(" Double Click or [Enter] to get Status.xml from the Device ");
    case kSerialColumn:
      return QStringLiteral(" Double Click or [Enter] to copy IP address to Modbus and SNMP ");
    case kAddressColumn:
      return QStringLiteral(" Double Click or [Enter] to open Device Web page ");
    case kModelColumn:
      return QStringLiteral(" Double Click or [Enter] to get Device info ");
    default:
      return QStringLiteral(" Discovered devices ");
  }
}

// Row 0 stands for the header row (the table's header shows it), so device n is row n.
QString CellText(const QTableWidget* table, int row, int column) {
  if (row == 0) {
    const QTableWidgetItem* header = table->horizontalHeaderItem(column);
    return header != nullptr ? header->text() : QString();
  }
  const QTableWidgetItem* item = table->item(row, column);
  return item != nullptr ? item->text() : QString();
}

QString RowText(const QTableWidget* table, int row, int first_column, int last_column) {
  QStringList cells;
  for (int column = first_column; column <= last_column; ++column) {
    cells << CellText(table, row, column);
  }
  return cells.join('\t');
}

// The table's own copy: the selected block to the clipboard, cells joined by TAB and rows by
// CR LF (a single cell is its text alone).
void CopySelectedCells(const QTableWidget* table) {
  const QList<QTableWidgetSelectionRange> ranges = table->selectedRanges();
  if (ranges.isEmpty()) return;
  // The selection is one block; should there be several, their bounding block is copied.
  int top = ranges.first().topRow(), bottom = ranges.first().bottomRow();
  int left = ranges.first().leftColumn(), right = ranges.first().rightColumn();
  for (const QTableWidgetSelectionRange& range : ranges) {
    top = std::min(top, range.topRow());
    bottom = std::max(bottom, range.bottomRow());
    left = std::min(left, range.leftColumn());
    right = std::max(right, range.rightColumn());
  }
  QStringList rows;
  for (int row = std::max(top, 1); row <= bottom; ++row) rows << RowText(table, row, left, right);
  QGuiApplication::clipboard()->setText(rows.join(QStringLiteral("\r\n")));
}

}  // namespace

DiscoveryPage::DiscoveryPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status,
                             const MenuSettings& settings)
    : Page(tabs, "DiscoveryTAB", "Discovery", anchors), status_(status), settings_(settings) {
  NajdeneSG =
      Named(new DeviceTable(9, kDeviceColumnCount, this), "NajdeneSG", " Discovered devices ");
  NajdeneSG->setHorizontalHeaderLabels({QStringLiteral("№ "), QStringLiteral(" Hostname"),
                                        QStringLiteral(" Serial / MAC"), QStringLiteral(" Address"),
                                        QStringLiteral(" Model"), QStringLiteral(" Firmware")});
  NajdeneSG->verticalHeader()->hide();  // the number column stands in for it
  NajdeneSG->verticalHeader()->setDefaultSectionSize(24);
  NajdeneSG->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  NajdeneSG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  NajdeneSG->horizontalHeader()->setStretchLastSection(false);
  const int widths[kDeviceColumnCount] = {40, 130, 156, 175, 96, 144};
  for (int column = 0; column < kDeviceColumnCount; ++column) {
    NajdeneSG->setColumnWidth(column, widths[column]);
  }
  NajdeneSG->setEditTriggers(QAbstractItemView::NoEditTriggers);
  NajdeneSG->setSelectionMode(QAbstractItemView::ContiguousSelection);
  NajdeneSG->setTabKeyNavigation(false);  // Tab leaves the table; arrow keys move in it
  KeepFrameWhole(NajdeneSG);
  NajdeneSG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NajdeneSG->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  NajdeneSG->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  NajdeneSG->setContextMenuPolicy(Qt::CustomContextMenu);
  anchors_.Place(NajdeneSG, QRect(16, 16, 757, 236), kAllSides);

  najdenePM = Named(new QMenu(NajdeneSG), "najdenePM");
  najdenePM->setToolTipsVisible(true);
  copyMNI = Named(najdenePM->addAction(QStringLiteral("Copy [CTRL + C]")), "copyMNI");
  copyMNI->setStatusTip(QStringLiteral(" CTRL + C "));
  najdenePM->addSeparator()->setObjectName("N2");
  CopyRowMNI = Named(najdenePM->addAction(QStringLiteral("Copy selected Row")), "CopyRowMNI");
  CopyRowMNI->setStatusTip(QStringLiteral(" Copy selected row to Clipboard "));
  CopyAllMNI = Named(najdenePM->addAction(QStringLiteral("Copy all Data")), "CopyAllMNI");
  CopyAllMNI->setStatusTip(QStringLiteral(" Copy All data to Clipboard "));
  for (QAction* action : {copyMNI, CopyRowMNI, CopyAllMNI}) action->setToolTip(action->statusTip());
  connect(NajdeneSG, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { najdenePM->popup(NajdeneSG->viewport()->mapToGlobal(at)); });

  DiscoveryB = Named(new QPushButton(QStringLiteral("Start &Discovery"), this), "DiscoveryB",
                     " Look for Devices on the Local Network ");
  anchors_.Place(DiscoveryB, QRect(16, 284, 168, 33), kLeftBottom);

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
  connect(NajdeneSG, &QTableWidget::cellDoubleClicked, this, [this] { NajdeneSGDblClick(); });

  NajdeneSG->setItemDelegate(new DeviceTableLook(NajdeneSG));
  for (int column = 0; column < kDeviceColumnCount; ++column) {
    if (QTableWidgetItem* header = NajdeneSG->horizontalHeaderItem(column)) {
      header->setToolTip(CellHint(column));
      if (column == kNumberColumn) header->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  // Each cell's hint depends on its column only; empty cells have one too.
  EventHook::Install(NajdeneSG->viewport(), QEvent::ToolTip, [this](QEvent* event) {
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), CellHint(NajdeneSG->columnAt(help->pos().x())),
                       NajdeneSG->viewport());
    return true;
  });
  EventHook::Install(NajdeneSG, QEvent::KeyPress, [this](QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy)) {
      CopySelectedCells(NajdeneSG);
      return true;
    }
    if (!IsEnterKey(key)) return false;  // the table's own handling
    NajdeneSGKeyPress(key);
    return true;
  });
}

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
    case NotifyCode::DeviceHostname:
      ++DeviceRowCount;
      if (NajdeneSG->rowCount() <= DeviceRowCount + 1) NajdeneSG->setRowCount(DeviceRowCount + 1);
      SetDeviceCell(DeviceRowCount, kHostnameColumn, BytesToDisplay(text));
      SetDeviceCell(DeviceRowCount, kNumberColumn, QString::number(DeviceRowCount) + ' ');
      break;
    case NotifyCode::DeviceSerial:
      SetDeviceCell(DeviceRowCount, kSerialColumn, BytesToDisplay(text));
      break;
    case NotifyCode::DeviceAddress:
      SetDeviceCell(DeviceRowCount, kAddressColumn, BytesToDisplay(text));
      if (settings_.auto_model_firmware) QueryModelFirmware(DeviceRowCount);
      break;
    case NotifyCode::DeviceModel:
    case NotifyCode::DeviceFirmware: {
      const int row = static_cast<int>(notification.number & kRowMask);
      if ((notification.number >> kGenerationShift) != generation_ ||
          row >= NajdeneSG->rowCount()) {
        break;  // its row was cleared by a later discovery
      }
      SetDeviceCell(row,
                    notification.code == NotifyCode::DeviceModel ? kModelColumn : kFirmwareColumn,
                    BytesToDisplay(text));
      break;
    }
    case NotifyCode::ModelFirmwareIdle:
      model_queries_.Ended();
      break;
    default:
      break;
  }
}

void DiscoveryPage::SetDeviceCell(int row, int column, const QString& text) {
  QTableWidgetItem* item = NajdeneSG->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    NajdeneSG->setItem(row, column, item);
  }
  item->setText(text);
}

void DiscoveryPage::StretchLastColumn() {
  int others = 0;
  for (int column = 0; column < kFirmwareColumn; ++column) others += NajdeneSG->columnWidth(column);
  NajdeneSG->setColumnWidth(kFirmwareColumn, NajdeneSG->width() - others - 4);
}

std::pair<std::string, std::string> DiscoveryPage::DeviceCredentials() const {
  if (settings_.default_credentials) {
    return {DefaultCredentials().user, DefaultCredentials().password};
  }
  return {DisplayToBytes(usernameLE->text()), DisplayToBytes(passLE->text())};
}

std::vector<std::string> DiscoveryPage::DeviceAddresses() const {
  std::vector<std::string> addresses;
  for (int row = 1; row <= DeviceRowCount; ++row) {
    const std::string address = DisplayToBytes(CellText(NajdeneSG, row, kAddressColumn));
    if (!address.empty()) addresses.push_back(address);
  }
  return addresses;
}

void DiscoveryPage::DiscoveryBClick() {
  if (!DiscoveryB->isEnabled()) return;  // a run is going on (File > Discovery is never disabled)
  // Disabled at once, not only when the run's busy code arrives, so a second click cannot
  // start a second run meanwhile.
  SetEnabledKeepingFocus(DiscoveryB, false);
  DeviceRowCount = 0;
  NajdeneSG->setRowCount(1);
  ++generation_;
  model_queries_.DropWaiting();
  status_->clearMessage();
  BroadcastAddress.Set(DisplayToBytes(broadcadrLE->text()));
  StartWorker<TDiscoveryTH>();
  PostUiText("Discovery thread Start...", NotifyCode::LogStamped);
}

void DiscoveryPage::NajdeneSGKeyPress(QKeyEvent* event) {
  if (IsEnterKey(event)) NajdeneSGDblClick();
}

void DiscoveryPage::NajdeneSGDblClick() {
  const int row = NajdeneSG->currentRow();
  const int column = NajdeneSG->currentColumn();
  if (row < 1) return;
  const QString address = CellText(NajdeneSG, row, kAddressColumn);
  // Rows without an address (the empty rows before the first run) have no device to act on.
  if (address.isEmpty()) return;
  const DeviceEndpoint device = SplitAddress(DisplayToBytes(address));
  switch (column) {
    case kHostnameColumn:
      emit deviceStatusWanted(BytesToDisplay(device.DeviceHost + ":" + device.DevicePort));
      break;
    case kSerialColumn:
      emit deviceChosen(BytesToDisplay(device.DeviceHost));
      break;
    case kAddressColumn:
      OpenDeviceWebPage(address);
      break;
    case kModelColumn:
      QueryModelFirmware(row);
      break;
    default:  // No. and Firmware
      break;
  }
}

void DiscoveryPage::QueryModelFirmware(int row) {
  const std::string address = DisplayToBytes(CellText(NajdeneSG, row, kAddressColumn));
  // An empty address names no device; asking it would reach this host instead.
  if (address.empty()) {
    SetDeviceCell(row, kModelColumn, QString());
    SetDeviceCell(row, kFirmwareColumn, QString());
    return;
  }
  const std::int64_t ticket = (generation_ << kGenerationShift) | row;
  model_queries_.Submit([address, login = DeviceCredentials(), ticket] {
    const ModelFirmware found = FetchModelFirmware(address, login.first, login.second);
    PostUiText(found.model, NotifyCode::DeviceModel, ticket);
    PostUiText(found.firmware, NotifyCode::DeviceFirmware, ticket);
  });
}

void DiscoveryPage::OpenDeviceWebPage(const QString& address) {
  const auto [user, password] = DeviceCredentials();
  const DeviceWebPage page = DeviceWebPageFor(DisplayToBytes(address), user, password);
  status_->showMessage(BytesToDisplay(page.status));
  if (page.open) OpenWebPage(QUrl(BytesToDisplay(page.url), QUrl::TolerantMode), status_);
}

void DiscoveryPage::copyMNIClick() {
  if (NajdeneSG->currentRow() < 1) return;  // no device row is current
  QGuiApplication::clipboard()->setText(
      CellText(NajdeneSG, NajdeneSG->currentRow(), NajdeneSG->currentColumn()));
}

void DiscoveryPage::CopyRowMNIClick() {
  if (NajdeneSG->currentRow() < 1) return;  // no device row is current
  QGuiApplication::clipboard()->setText(
      RowText(NajdeneSG, NajdeneSG->currentRow(), kHostnameColumn, kFirmwareColumn));
}

void DiscoveryPage::CopyAllMNIClick() {
  QString all;
  for (int row = 0; row < NajdeneSG->rowCount(); ++row) {
    all += RowText(NajdeneSG, row, kNumberColumn, kFirmwareColumn) + QStringLiteral("\r\n");
  }
  QGuiApplication::clipboard()->setText(all);
}
