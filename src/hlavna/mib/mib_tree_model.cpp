/*
 * Presents the database's node tree to Qt without building items of its own: each index carries a
 * node id as its internal id, and rows are positions in the parent's children. The invalid index
 * stands for the root, which is therefore never shown itself; its children are the top level.
 * NodeAt and IndexOf convert between the two forms, and the other methods go through them.
 */
#include "hlavna/mib/mib_tree_model.h"

#include <algorithm>

using snmp::mib::Database;
using snmp::mib::NodeId;

MibTreeModel::MibTreeModel(QObject* parent)
    : QAbstractItemModel(parent),
      database_(std::make_shared<const snmp::mib::Database>(std::vector<snmp::mib::Module>{},
                                                            std::vector<snmp::mib::Node>{})) {}

void MibTreeModel::SetDatabase(snmp::mib::DatabasePtr database) {
  // A null database is ignored, so database_ can be dereferenced everywhere without a check.
  if (!database) return;
  // Ids in existing indexes belong to the old database, so views must drop them all around the
  // swap.
  beginResetModel();
  database_ = std::move(database);
  endResetModel();
}

NodeId MibTreeModel::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<NodeId>(index.internalId()) : Database::kRoot;
}

int MibTreeModel::RowOf(NodeId node) const {
  // Children are ordered by their last arc.
  const std::vector<NodeId>& siblings = database_->At(database_->At(node).parent).children;
  // A binary search by arc, which relies on that order. Among siblings with arcs 1, 2 and 5, the
  // node with arc 5 gets row 2.
  const auto found = std::lower_bound(
      siblings.begin(), siblings.end(), database_->At(node).subid,
      [this](NodeId sibling, std::uint32_t subid) { return database_->At(sibling).subid < subid; });
  return static_cast<int>(found - siblings.begin());
}

QModelIndex MibTreeModel::IndexOf(NodeId node) const {
  // The root maps to the invalid index, which is what parent() has to return for a top-level item.
  // Ids past the end are refused before At is called.
  if (node == Database::kRoot || node == snmp::mib::kNoNode || node >= database_->Nodes().size()) {
    return {};
  }
  return createIndex(RowOf(node), 0, static_cast<quintptr>(node));
}

QModelIndex MibTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const std::vector<NodeId>& children = database_->At(NodeAt(parent)).children;
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex MibTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(database_->At(NodeAt(child)).parent);
}

int MibTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children.
  if (parent.column() > 0) return 0;
  return static_cast<int>(database_->At(NodeAt(parent)).children.size());
}

int MibTreeModel::columnCount(const QModelIndex& /*parent*/) const { return 1; }

bool MibTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant MibTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const snmp::mib::Node& node = database_->At(NodeAt(index));
  const QString arc = QString::number(node.subid);
  // An unnamed node shows its arc alone, such as "5" instead of "name (5)".
  if (node.name.empty()) return arc;
  return QString::fromStdString(node.name) + QStringLiteral(" (") + arc + QLatin1Char(')');
}
