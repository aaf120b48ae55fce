// The rows an SNMP walk found, as a table model: OID, Type, Value. Rows are added as the
// walk's replies arrive; a new walk starts it afresh.
#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "snmp/snmp_walk.h"

class WalkResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  void Clear();
  void Append(std::vector<snmp::WalkRow> rows);
  const snmp::WalkRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // A row's fields separated by tabs; the whole table is its header line and every row, one
  // line each.
  QString RowText(int row) const;
  QString TableText() const;

 private:
  std::vector<snmp::WalkRow> rows_;
};
