// The loaded modules' OID tree as an item model: one column, each item a node named by its
// descriptor and last arc. Items are made as the view asks for them (when a branch is
// expanded), so a tree of 100,000 nodes costs nothing until it is looked at.
#pragma once

#include <QAbstractItemModel>

#include "snmp/mib/mib_database.h"

class MibTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit MibTreeModel(QObject* parent = nullptr);

  // Shows `database` from now on, all branches collapsed.
  void SetDatabase(snmp::mib::DatabasePtr database);
  const snmp::mib::Database& Database() const { return *database_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  snmp::mib::NodeId NodeAt(const QModelIndex& index) const;
  QModelIndex IndexOf(snmp::mib::NodeId node) const;

 private:
  int RowOf(snmp::mib::NodeId node) const;
  snmp::mib::DatabasePtr database_;
};
