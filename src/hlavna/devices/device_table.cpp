#include "hlavna/devices/device_table.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

#include "hlavna/devices/device_cell_index.h"
#include "hlavna/devices/device_columns.h"
#include "hlavna/devices/device_table_model.h"
#include "hlavna/devices/device_table_look.h"

DeviceTable::DeviceTable(DeviceTableModel* devices, QWidget* parent)
    : QTableView(parent), devices_(devices) {
  setModel(devices_);
  setItemDelegate(new DeviceTableLook(this));
  verticalHeader()->hide();  // the number column stands in for it
  verticalHeader()->setDefaultSectionSize(24);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(false);
  const int widths[kDeviceColumnCount] = {40, 130, 156, 175, 96, 144};
  for (int column = 0; column < kDeviceColumnCount; ++column) {
    setColumnWidth(column, widths[column]);
  }
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setTabKeyNavigation(false);  // Tab leaves the table; arrow keys move in it
}

QString DeviceTable::SelectedText() const {
  const QItemSelection selection = selectionModel()->selection();
  if (selection.isEmpty()) return {};
  int top = selection.first().top(), bottom = selection.first().bottom();
  int left = selection.first().left(), right = selection.first().right();
  for (const QItemSelectionRange& range : selection) {
    top = std::min(top, range.top());
    bottom = std::max(bottom, range.bottom());
    left = std::min(left, range.left());
    right = std::max(right, range.right());
  }
  QStringList rows;
  for (int row = top; row <= bottom; ++row) rows << devices_->RowText(row, left, right);
  return rows.join(QStringLiteral("\r\n"));
}

// A cell's hint is its column's (the model gives it); below the rows a point has its column's
// hint too.
bool DeviceTable::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    if (!indexAt(help->pos()).isValid()) {
      QToolTip::showText(help->globalPos(), DeviceTableModel::Hint(columnAt(help->pos().x())),
                         viewport());
      return true;
    }
  }
  return QTableView::viewportEvent(event);
}

// QTableView numbers these events as if its hidden vertical header were a column of cells;
// they are sent here by the numbering the accessible interface uses instead.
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
  QAccessibleEvent event(this, kind);
  event.setChild(DeviceCellChildIndex(*model(), index.row(), index.column()));
  QAccessible::updateAccessibility(&event);
}
