/*
 * Holds the discovered devices and serves them to the table view as text. A discovery run clears
 * the list, then devices are appended and the serial and address go to the latest one. Model and
 * firmware arrive later as answers, matched by a ticket that names the run and the row, so that a
 * late answer cannot land on a device of a newer run. Each change is announced through the model's
 * signals, which the views depend on.
 */
#include "hlavna/devices/device_table_model.h"

#include <QStringList>
#include <algorithm>

namespace {

// Indexed by DeviceColumn, so the order must follow that enum.
const char* const kTitles[kDeviceColumnCount] = {"№ ",     " Hostname", " Serial / MAC",
                                                 " Address", " Model",  " Firmware"};

// The field of a record that a column shows; null for the number column.
QString DeviceRecord::*FieldOf(int column) {
  switch (column) {
    case kHostnameColumn:
      return &DeviceRecord::hostname;
    case kSerialColumn:
      return &DeviceRecord::serial;
    case kAddressColumn:
      return &DeviceRecord::address;
    case kModelColumn:
      return &DeviceRecord::model;
    case kFirmwareColumn:
      return &DeviceRecord::firmware;
    default:
      return nullptr;
  }
}

}  // namespace

DeviceTableModel::DeviceTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int DeviceTableModel::rowCount(const QModelIndex& parent) const {
  // Rows without a device pad the table: 2 devices with empty_rows_ at 5 give 5 rows. Cells have
  // no children, hence 0 under a valid parent.
  return parent.isValid() ? 0 : std::max(DeviceCount(), empty_rows_);
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kDeviceColumnCount;
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Text(index.row(), index.column());
    case Qt::ToolTipRole:
      return Hint(index.column());
    default:
      return {};
  }
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kDeviceColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (role) {
    case Qt::DisplayRole:
      // Row -1 stands for the titles in Text(), so RowText() can return the title line too.
      return Text(-1, section);
    case Qt::ToolTipRole:
      return Hint(section);
    case Qt::TextAlignmentRole:
      // The combined flags are turned into a plain int, a form in which QVariant can carry an
      // alignment.
      return static_cast<int>((section == kNumberColumn ? Qt::AlignRight : Qt::AlignLeft) |
                              Qt::AlignVCenter);
    default:
      return {};
  }
}

void DeviceTableModel::StartDiscovery() {
  beginResetModel();
  devices_.clear();
  empty_rows_ = 0;
  // Makes all tickets of earlier runs stale; SetAnswer compares this number.
  ++discovery_;
  endResetModel();
}

void DeviceTableModel::AddDevice(const QString& hostname) {
  const int row = DeviceCount();
  if (row < empty_rows_) {  // the device takes the first empty row
    devices_.push_back(DeviceRecord{hostname, {}, {}, {}, {}});
    // The row already exists, so only its contents have changed; announcing an insertion would
    // make the views count one row too many.
    CellsChanged(row, kNumberColumn, kFirmwareColumn);
    return;
  }
  // The list may grow only between the begin and end calls, or views would see a row count that
  // does not match what they were told.
  beginInsertRows({}, row, row);
  devices_.push_back(DeviceRecord{hostname, {}, {}, {}, {}});
  endInsertRows();
}

void DeviceTableModel::SetLatestSerial(const QString& serial) {
  // A serial that comes before the run's first device is dropped.
  if (devices_.empty()) return;
  devices_.back().serial = serial;
  CellsChanged(LatestRow(), kSerialColumn, kSerialColumn);
}

void DeviceTableModel::SetLatestAddress(const QString& address) {
  if (devices_.empty()) return;
  devices_.back().address = address;
  CellsChanged(LatestRow(), kAddressColumn, kAddressColumn);
}

// Null for the title row, for empty rows and for rows past the end. The pointer refers to the
// stored record, so it must not be kept across StartDiscovery, which clears the list.
const DeviceRecord* DeviceTableModel::Device(int row) const {
  return row >= 0 && row < DeviceCount() ? &devices_[static_cast<std::size_t>(row)] : nullptr;
}

komumikacna::DeviceRowTicket DeviceTableModel::Ticket(int row) const { return {discovery_, row}; }

bool DeviceTableModel::SetAnswer(const komumikacna::DeviceRowTicket& ticket, DeviceColumn column,
                            const QString& text) {
  // Refuses an answer from another run, for a row without a device, or for a column other than
  // model and firmware. A ticket from run 3 is refused once StartDiscovery has moved discovery_ to
  // 4. The column check also ensures that FieldOf gives no null here.
  if (ticket.discovery != discovery_ || Device(ticket.row) == nullptr ||
      (column != kModelColumn && column != kFirmwareColumn)) {
    return false;
  }
  devices_[static_cast<std::size_t>(ticket.row)].*FieldOf(column) = text;
  CellsChanged(ticket.row, column, column);
  return true;
}

void DeviceTableModel::ClearAnswers(int row) {
  // Rows without a device have nothing to clear and no change to announce.
  if (Device(row) == nullptr) return;
  DeviceRecord& device = devices_[static_cast<std::size_t>(row)];
  device.model.clear();
  device.firmware.clear();
  CellsChanged(row, kModelColumn, kFirmwareColumn);
}

QString DeviceTableModel::Text(int row, int column) const {
  if (row == -1) {
    return column >= 0 && column < kDeviceColumnCount ? QString(kTitles[column]) : QString();
  }
  const DeviceRecord* device = Device(row);
  if (device == nullptr) return {};
  // Rows count from 0 but are shown from 1: row 0 reads "1 ", the space keeping the digit off the
  // cell's right edge.
  if (column == kNumberColumn) return QString::number(row + 1) + ' ';
  QString DeviceRecord::*field = FieldOf(column);
  return field != nullptr ? device->*field : QString();
}

QString DeviceTableModel::RowText(int row, int first_column, int last_column) const {
  QStringList cells;
  // Both ends are included, and an empty field still gets its place between the tabs, so pasted
  // columns stay aligned.
  for (int column = first_column; column <= last_column; ++column) cells << Text(row, column);
  return cells.join('\t');
}

QString DeviceTableModel::Hint(int column) {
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

void DeviceTableModel::CellsChanged(int row, int first_column, int last_column) {
  // Both corners are inclusive. Naming just the display role tells views that nothing else, such
  // as the hints, has changed.
  emit dataChanged(index(row, first_column), index(row, last_column), {Qt::DisplayRole});
}
