// What assistive technology sees of the devices table: a table of the model's rows with the
// column headers first, device n being row n - 1. Qt's own table interface counts the hidden
// vertical header as a corner and a column of row headers (the № column already numbers the
// rows), so the column headers would not come first and every cell would move by one.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QAbstractItemModel;
class QModelIndex;
class QTableView;

// Makes every DeviceTable present itself through DeviceTableAccessible; safe to call again.
void InstallDeviceTableAccessibility();

class DeviceTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit DeviceTableAccessible(QTableView* table);
  ~DeviceTableAccessible() override;

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* focusChild() const override;

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override;
  int selectedCellCount() const override;
  QList<QAccessibleInterface*> selectedCells() const override;
  QString columnDescription(int column) const override;
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
  int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
  int columnCount() const override;
  int rowCount() const override;
  QList<int> selectedColumns() const override;
  QList<int> selectedRows() const override;
  bool isColumnSelected(int column) const override;
  bool isRowSelected(int row) const override;
  bool selectRow(int row) override;
  bool selectColumn(int column) override;
  bool unselectRow(int row) override;
  bool unselectColumn(int column) override;
  void modelChange(QAccessibleTableModelChangeEvent* event) override;

 private:
  QTableView* Table() const;
  int ChildIndex(const QModelIndex& index) const;
  bool Select(int row, int column, bool whole_row, bool on);
  void ForgetCells();

  mutable QHash<int, QAccessible::Id> cells_;  // by child index
};
