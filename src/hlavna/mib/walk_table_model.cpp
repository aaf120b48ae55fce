/*
 * Lays a WalkTable out as a flat grid, index parts first and walked cells after them, reading
 * straight from a table it does not own. With no table set it has no rows or columns.
 */
#include "hlavna/mib/walk_table_model.h"

// The table must outlive its use here and stay unchanged until the next call; null detaches the
// model.
void WalkTableModel::SetTable(const WalkTable* table) {
  beginResetModel();
  table_ = table;
  endResetModel();
}

int WalkTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children in a flat table.
  return parent.isValid() || table_ == nullptr ? 0 : static_cast<int>(table_->rows.size());
}

int WalkTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || table_ == nullptr) return 0;
  return IndexColumns() + static_cast<int>(table_->columns.size());
}

QVariant WalkTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || table_ == nullptr) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const WalkTable::Row& row = table_->rows[static_cast<std::size_t>(index.row())];
  if (index.column() < IndexColumns()) return row.index[static_cast<std::size_t>(index.column())];
  // Cell positions start after the index parts: with two index columns, column 3 is cells[1].
  const WalkTable::Cell& cell =
      row.cells[static_cast<std::size_t>(index.column() - IndexColumns())];
  if (!cell.present) return {};
  // The tooltip gives the value as it came, beside the formatted one in the cell.
  return role == Qt::DisplayRole ? cell.shown : cell.raw;
}

QVariant WalkTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || table_ == nullptr) return {};
  // Row headings count from 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < IndexColumns()) return table_->index_names[static_cast<std::size_t>(section)];
  return table_->column_names[static_cast<std::size_t>(section - IndexColumns())];
}
