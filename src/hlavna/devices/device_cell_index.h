// Where a cell of the devices table stands among the children of its accessible interface:
// the header cells first, then the rows, row by row. The table tells assistive technology of
// its changes by this index; its accessible interface (device_table_accessible.h) answers by it.
#pragma once

#include <QAbstractItemModel>

inline int DeviceCellChildIndex(const QAbstractItemModel& model, int row, int column) {
  return (row + 1) * model.columnCount() + column;
}
