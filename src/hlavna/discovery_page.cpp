// The Discovery page: starting a discovery run and the devices table's actions, hints,
// looks and copy commands.
#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

#include "hlavna/device_table_look.h"
#include "hlavna/event_hook.h"
#include "hlavna/memo.h"
#include "hlavna/tkovraf.h"
#include "hlavna/typed_key.h"
#include "komumikacna/device_web_page.h"
#include "komumikacna/discovery.h"
#include "komumikacna/model_firmware.h"
#include "komumikacna/settings.h"
#include "komumikacna/tcp_exchange.h"
#include "komumikacna/ui_channel.h"

using namespace komumikacna;

namespace {

enum DeviceColumn { kNumber, kHostname, kSerial, kAddress, kModel, kFirmware, kColumnCount };

// The hint of every cell of a column, header included.
QString CellHint(int column) {
  switch (column) {
    case kHostname:
      return QStringLiteral(" Double Click or [Enter] to get Status.xml from the Device ");
    case kSerial:
      return QStringLiteral(" Double Click or [Enter] to copy IP address to Modbus and SNMP ");
    case kAddress:
      return QStringLiteral(" Double Click or [Enter] to open Device Web page ");
    case kModel:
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

void TKOVRAF::ConnectDiscoveryPage() {
  connect(DiscoveryB, &QPushButton::clicked, this, &TKOVRAF::DiscoveryBClick);
  connect(copyMNI, &QAction::triggered, this, &TKOVRAF::copyMNIClick);
  connect(CopyRowMNI, &QAction::triggered, this, &TKOVRAF::CopyRowMNIClick);
  connect(CopyAllMNI, &QAction::triggered, this, &TKOVRAF::CopyAllMNIClick);
  connect(NajdeneSG, &QTableWidget::cellDoubleClicked, this, [this] { NajdeneSGDblClick(); });

  NajdeneSG->setItemDelegate(new DeviceTableLook(NajdeneSG));
  for (int column = 0; column < kColumnCount; ++column) {
    if (QTableWidgetItem* header = NajdeneSG->horizontalHeaderItem(column)) {
      header->setToolTip(CellHint(column));
      if (column == kNumber) header->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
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

void TKOVRAF::DiscoveryBClick() {
  if (!DiscoveryB->isEnabled()) return;  // a run is going on (File > Discovery is never disabled)
  // Disabled at once, not only when the run's busy code arrives, so a second click cannot
  // start a second run meanwhile.
  DiscoveryB->setEnabled(false);
  DeviceRowCount = 0;
  NajdeneSG->setRowCount(1);
  HSB->clearMessage();
  BroadcastAddress.Set(DisplayToBytes(broadcadrLE->text()));
  StartWorker<TDiscoveryTH>();
  PostUiText("Discovery thread Start...", LogStamped);
}

void TKOVRAF::NajdeneSGKeyPress(QKeyEvent* event) {
  if (IsEnterKey(event)) NajdeneSGDblClick();
}

void TKOVRAF::NajdeneSGDblClick() {
  const int row = NajdeneSG->currentRow();
  const int column = NajdeneSG->currentColumn();
  if (row < 1) return;
  const QString address = CellText(NajdeneSG, row, kAddress);
  // Rows without an address (the empty rows before the first run) have no device to act on.
  if (address.isEmpty()) return;
  const DeviceEndpoint device = SplitAddress(DisplayToBytes(address));
  switch (column) {
    case kHostname:
      deviceaddrportLE->setText(BytesToDisplay(device.DeviceHost + ":" + device.DevicePort));
      StrankyT->setCurrentWidget(XMLsTAB);
      Button1Click();
      break;
    case kSerial:
      adre->setText(BytesToDisplay(device.DeviceHost));
      snmpaddrLE->setText(BytesToDisplay(device.DeviceHost));
      StrankyT->setCurrentWidget(ModbusTAB);
      break;
    case kAddress:
      OpenDeviceWebPage(address);
      break;
    case kModel:
      QueryModelFirmware(row);
      break;
    default:  // No. and Firmware
      break;
  }
}

void TKOVRAF::QueryModelFirmware(int row) {
  const std::string address = DisplayToBytes(CellText(NajdeneSG, row, kAddress));
  ModelFirmware found;
  // An empty address names no device; asking it would reach this host instead.
  if (!address.empty()) {
    HSB->repaint();  // the window does not paint while the query blocks: show the latest text
    const auto [user, password] = DeviceCredentials();
    found = FetchModelFirmware(address, user, password);
  }
  SetDeviceCell(row, kModel, BytesToDisplay(found.model));
  SetDeviceCell(row, kFirmware, BytesToDisplay(found.firmware));
}

void TKOVRAF::OpenDeviceWebPage(const QString& address) {
  const auto [user, password] = DeviceCredentials();
  const DeviceWebPage page = DeviceWebPageFor(DisplayToBytes(address), user, password);
  if (page.open) QDesktopServices::openUrl(QUrl(BytesToDisplay(page.url), QUrl::TolerantMode));
  HSB->showMessage(BytesToDisplay(page.status));
}

void TKOVRAF::copyMNIClick() {
  if (NajdeneSG->currentRow() < 1) return;  // no device row is current
  QGuiApplication::clipboard()->setText(
      CellText(NajdeneSG, NajdeneSG->currentRow(), NajdeneSG->currentColumn()));
}

void TKOVRAF::CopyRowMNIClick() {
  if (NajdeneSG->currentRow() < 1) return;  // no device row is current
  QGuiApplication::clipboard()->setText(
      RowText(NajdeneSG, NajdeneSG->currentRow(), kHostname, kFirmware));
}

void TKOVRAF::CopyAllMNIClick() {
  QString all;
  for (int row = 0; row < NajdeneSG->rowCount(); ++row) {
    all += RowText(NajdeneSG, row, kNumber, kFirmware) + QStringLiteral("\r\n");
  }
  QGuiApplication::clipboard()->setText(all);
}
