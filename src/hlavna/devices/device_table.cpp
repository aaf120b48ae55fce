#include "hlavna/devices/device_table.h"

#include <QAccessible>

#include "hlavna/devices/device_table_accessible.h"

DeviceTable::DeviceTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
  InstallDeviceTableAccessibility();
  for (int row = 0; row < kFirstShownRow; ++row) setRowHidden(row, true);
}

int DeviceTable::AccessibleChildIndex(int row, int column) const {
  if (row < kFirstShownRow) return -1;
  return (row - kFirstShownRow + 1) * columnCount() + column;
}

// The base view numbers these events by the grid's rows, hidden ones included; they are sent
// here by the numbering the accessible interface uses instead.
void DeviceTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Focus moves to a cell only while the table itself has the focus.
  if (hasFocus()) NotifyAssistiveTechnology(QAccessible::Focus, current);
  QAbstractItemView::currentChanged(current, previous);
}

void DeviceTable::selectionChanged(const QItemSelection& selected,
                                   const QItemSelection& deselected) {
  NotifyAssistiveTechnology(QAccessible::SelectionAdd, selected.indexes().value(0));
  NotifyAssistiveTechnology(QAccessible::SelectionRemove, deselected.indexes().value(0));
  QAbstractItemView::selectionChanged(selected, deselected);
}

void DeviceTable::NotifyAssistiveTechnology(QAccessible::Event kind, const QModelIndex& index) {
  if (!QAccessible::isActive() || !index.isValid()) return;
  const int child = AccessibleChildIndex(index.row(), index.column());
  if (child < 0) return;
  QAccessibleEvent event(this, kind);
  event.setChild(child);
  QAccessible::updateAccessibility(&event);
}
