// One walked table as an item model: the index parts first, then a column per walked column,
// each cell as its syntax reads and as it came in the tool tip.
#pragma once

#include <QAbstractTableModel>

#include "hlavna/mib/walk_table.h"

class WalkTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetTable(const WalkTable* table);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  int IndexColumns() const { return static_cast<int>(table_->index_names.size()); }
  const WalkTable* table_ = nullptr;
};
