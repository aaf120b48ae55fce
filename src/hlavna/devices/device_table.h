// The view of the devices table: a table of a DeviceTableModel with its column titles, the cells'
// looks, and what assistive technology hears when the current cell or the selection changes.
#pragma once

#include <QAccessible>
#include <QTableView>

class DeviceTableModel;

class DeviceTable : public QTableView {
  Q_OBJECT

 public:
  DeviceTable(DeviceTableModel* devices, QWidget* parent);

  DeviceTableModel* Devices() const { return devices_; }
  // The selected block of cells as text: cells joined by TAB, rows by CR LF. Should the
  // selection be several blocks, their bounding block.
  QString SelectedText() const;

 protected:
  bool viewportEvent(QEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  void NotifyAssistiveTechnology(QAccessible::Event kind, const QModelIndex& index);

  DeviceTableModel* devices_;
};
