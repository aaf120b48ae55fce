// The devices a discovery run found, as records, and the table model that shows them: one row
// per device, the columns of device_columns.h. Before the first run the table shows a few
// empty rows, as it always has; each run starts with none.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <vector>

#include "hlavna/devices/device_columns.h"
#include "komumikacna/workers/ui_channel.h"

// One device as its discovery reply and its model query gave it, as shown.
struct DeviceRecord {
  QString hostname;
  QString serial;
  QString address;
  QString model;
  QString firmware;
};

class DeviceTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Empty rows shown before the first discovery run.
  static constexpr int kRowsBeforeFirstRun = 8;

  explicit DeviceTableModel(QObject* parent);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // A discovery run starts: no rows; answers asked for earlier are dropped from now on.
  void StartDiscovery();
  // A discovery reply, field by field as it is posted: a new device with its hostname, then
  // the serial and the address of that latest device (nothing while there is none).
  void AddDevice(const QString& hostname);
  void SetLatestSerial(const QString& serial);
  void SetLatestAddress(const QString& address);
  int DeviceCount() const { return static_cast<int>(devices_.size()); }
  int LatestRow() const { return DeviceCount() - 1; }

  // The device of a row; null for an empty row (or none at all).
  const DeviceRecord* Device(int row) const;
  // What a model query for a row carries, so that its answer finds the row again.
  komumikacna::DeviceRowTicket Ticket(int row) const;
  // A model query's answer for the Model or Firmware column of its row; false, and nothing
  // changes, when the row belongs to an earlier run (or is not a device).
  bool SetAnswer(const komumikacna::DeviceRowTicket& ticket, DeviceColumn column,
                 const QString& text);
  // Empties the Model and Firmware cells of a device.
  void ClearAnswers(int row);

  // The text of a cell as shown; the column's title for row -1 (the header).
  QString Text(int row, int column) const;
  // Cells first_column..last_column of a row joined by TAB.
  QString RowText(int row, int first_column, int last_column) const;
  // The hint of every cell of a column, header included.
  static QString Hint(int column);

 private:
  void CellsChanged(int row, int first_column, int last_column);

  std::vector<DeviceRecord> devices_;
  int empty_rows_ = kRowsBeforeFirstRun;  // rows shown beyond the devices (first run only)
  std::int64_t discovery_ = 0;            // counts the runs started
};
