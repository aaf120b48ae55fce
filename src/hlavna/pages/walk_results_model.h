// The rows an SNMP walk found, as a table model: OID, Name, Type, Value. Rows are added as the
// walk's replies arrive; a new walk starts it afresh. Where a row's OID falls in the loaded
// modules is found as it arrives; its name and the value as its syntax reads are worked out
// once, when the row is first shown or copied, so a walk of any length costs names only for
// what is looked at. The value as it came is the Value cell's tool tip.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "snmp/mib/mib_database.h"
#include "snmp/snmp_walk.h"

class WalkResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kOidColumn, kNameColumn, kTypeColumn, kValueColumn, kColumnCount };

  explicit WalkResultsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // Names the rows by `database` from now on, the rows shown among them.
  void SetDatabase(snmp::mib::DatabasePtr database);
  const snmp::mib::Database& Database() const { return *database_; }
  const snmp::mib::DatabasePtr& SharedDatabase() const { return database_; }

  void Clear();
  void Append(std::vector<snmp::WalkRow> rows);
  const snmp::WalkRow& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // The object a row is an instance of (kNoNode when the modules do not know it), and how
  // many of the row's arcs its OID covers: the rest is the instance.
  snmp::mib::NodeId ObjectOf(int row) const { return placed_[Index(row)].object; }
  std::size_t ObjectDepth(int row) const { return placed_[Index(row)].depth; }
  QString ShownValue(int row) const { return ShownAt(row).value; }
  QString RawValue(int row) const;
  // Some row is a column of a table.
  bool HasTableColumns() const { return table_cells_ > 0; }

  // A row's fields separated by tabs: OID, Type and Value as they came, then Name and the
  // value as shown. The whole table is its header line and every row, one line each.
  QString RowText(int row) const;
  QString TableText() const;
  static QString HeaderText();

 private:
  // The object a row is an instance of, and the arcs its OID covers.
  struct Placed {
    snmp::mib::NodeId object = snmp::mib::kNoNode;
    std::size_t depth = 0;
  };
  struct Shown {
    QString name;
    QString value;
  };
  static std::size_t Index(int row) { return static_cast<std::size_t>(row); }
  Placed Place(const snmp::WalkRow& row) const;
  const Shown& ShownAt(int row) const;
  bool IsColumnCell(const Placed& placed) const;

  std::vector<snmp::WalkRow> rows_;
  std::vector<Placed> placed_;
  mutable std::vector<std::optional<Shown>> shown_;  // filled as rows are first shown
  snmp::mib::DatabasePtr database_;
  std::size_t table_cells_ = 0;
};
