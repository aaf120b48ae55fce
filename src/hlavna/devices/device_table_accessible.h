// What assistive technology sees of the devices table: a table of the shown rows only, with
// the header cells first. Qt's own table interface would present the hidden row 0 as an
// empty first row, so that a screen reader would call device 1 "row 2".
#pragma once

#include <QAccessibleWidget>
#include <QHash>

class DeviceTable;

// Makes every DeviceTable present itself through DeviceTableAccessible; safe to call again.
void InstallDeviceTableAccessibility();

class DeviceTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit DeviceTableAccessible(DeviceTable* table);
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
  DeviceTable* Table() const;
  // The grid row of an accessible row, and back; -1 for the header.
  int GridRow(int row) const;
  bool Select(int row, int column, bool whole_row, bool on);
  void ForgetCells();

  mutable QHash<int, QAccessible::Id> cells_;  // by child index
};
