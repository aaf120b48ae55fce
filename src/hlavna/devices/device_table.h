// The devices table: a grid whose row 0 stands for the fixed header row (the table's header
// shows it, the row itself is hidden), so that device n is row n. Assistive technology sees
// only what is shown: device n is its row n - 1, as the view's own focus and selection
// events say too.
#pragma once

#include <QAccessible>
#include <QTableWidget>

class DeviceTable : public QTableWidget {
  Q_OBJECT

 public:
  // Rows above this one are hidden.
  static constexpr int kFirstShownRow = 1;

  DeviceTable(int rows, int columns, QWidget* parent);

  // The index of a cell among the children of the table's accessible interface: the header
  // cells first, then the shown rows, row by row. -1 for a hidden cell.
  int AccessibleChildIndex(int row, int column) const;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  void NotifyAssistiveTechnology(QAccessible::Event kind, const QModelIndex& index);
};
