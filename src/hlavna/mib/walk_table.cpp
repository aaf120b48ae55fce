/*
 * Turns the flat list of walked values into tables in one pass, then puts them in order. Each
 * value's column leads to its row node, and from there to the row whose INDEX it shares, which
 * selects the table; the arcs after the column select the row within it. Tables, rows and columns
 * are added as they are first met, with maps from key to position. OrderColumns and a final sort
 * then arrange columns and rows, after which those positions no longer hold.
 */
#include "hlavna/mib/walk_table.h"

#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "hlavna/pages/walk_results_model.h"
#include "snmp/mib/index_codec.h"

namespace {

using snmp::mib::Database;
using snmp::mib::NodeId;
using snmp::mib::NodeKind;

QString Qualified(const Database& database, NodeId id) {
  const snmp::mib::Node& node = database.At(id);
  return QString::fromStdString(database.ModuleOf(node).name + "::" + node.name);
}

// The row whose INDEX a row of `row` has: its own, or the one it AUGMENTS.
NodeId IndexedRow(const Database& database, NodeId row) {
  const std::optional<snmp::mib::RowIndex> index = snmp::mib::IndexOf(database, row);
  return index ? index->row : row;
}

// The index parts of an instance of `row`, or the instance's arcs as one part when they do
// not decode (a row without a known INDEX, an instance the agent got wrong).
std::vector<QString> IndexParts(const Database& database, NodeId row,
                                std::span<const std::uint32_t> instance, std::size_t count) {
  std::vector<QString> parts;
  if (const auto decoded = snmp::mib::DecodeIndex(database, row, instance)) {
    for (const snmp::mib::IndexPart& part : *decoded) {
      parts.push_back(QString::fromStdString(part.text));
    }
  }
  // The part count must equal the number of index headings, or the cells would shift under the
  // wrong ones. With two headings and an instance that does not decode, the first part holds the
  // whole instance and the second is empty.
  if (parts.size() != count) {
    parts.assign(std::max<std::size_t>(count, 1), QString());
    parts[0] = QString::fromStdString(snmp::TextOf(instance));
  }
  return parts;
}

// A table under construction with its lookup maps. While values are being added, every row has
// exactly one cell per entry in table.columns.
struct Building {
  WalkTable table;
  NodeId row = snmp::mib::kNoNode;            // the indexed row
  std::map<snmp::OidArcs, std::size_t> rows;  // instance -> position in table.rows
  std::map<NodeId, std::size_t> columns;      // column -> position in table.columns
};

// The columns in the table's order: the base table's by their arc, then each augmenting
// table's, and the rows' cells moved to match.
void OrderColumns(const Database& database, Building& building) {
  WalkTable& table = building.table;
  std::vector<std::size_t> order(table.columns.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // False sorts before true, so the base row's columns come first whatever the node ids are. With
  // base row 10 and augmenting row 8, arcs 2 and 5 of the base give (false, 10, 2) and (false, 10,
  // 5), ahead of (true, 8, 1).
  const auto key = [&](std::size_t i) {
    const snmp::mib::Node& column = database.At(table.columns[i]);
    return std::make_tuple(column.parent != building.row, column.parent, column.subid);
  };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  std::vector<NodeId> columns;
  for (const std::size_t i : order) columns.push_back(table.columns[i]);
  table.columns = std::move(columns);
  // Names are filled in only now, so they match the final column order.
  for (const NodeId column : table.columns) {
    table.column_names.push_back(QString::fromStdString(database.At(column).name));
  }
  // The same permutation is applied to every row, which works because each has a cell for every
  // column.
  for (WalkTable::Row& row : table.rows) {
    std::vector<WalkTable::Cell> cells;
    for (const std::size_t i : order) cells.push_back(std::move(row.cells[i]));
    row.cells = std::move(cells);
  }
}

}  // namespace

QString WalkTable::HeaderText() const {
  QStringList header;
  for (const QString& index_name : index_names) header << index_name;
  for (const QString& column_name : column_names) header << column_name;
  return header.join(QLatin1Char('\t'));
}

// `row` must be below rows.size(). A cell the walk did not have gives an empty field, so later
// fields stay under their headings.
QString WalkTable::RowText(std::size_t row) const {
  QStringList fields;
  for (const QString& part : rows[row].index) fields << part;
  for (const Cell& cell : rows[row].cells) fields << cell.shown;
  return fields.join(QLatin1Char('\t'));
}

QString WalkTable::Text() const {
  QString text = HeaderText() + QLatin1Char('\n');
  for (std::size_t row = 0; row < rows.size(); ++row) text += RowText(row) + QLatin1Char('\n');
  return text;
}

std::vector<WalkTable> WalkTables(const WalkResultsModel& walk) {
  const Database& database = walk.Database();
  std::vector<Building> tables;
  std::map<NodeId, std::size_t> table_of;  // indexed row -> position in tables
  for (int r = 0; r < walk.rowCount(); ++r) {
    const NodeId column = walk.ObjectOf(r);
    // Scalars, values with no known object and other non-column nodes belong to no table.
    if (column == snmp::mib::kNoNode || database.At(column).kind != NodeKind::kColumn) continue;
    const NodeId own_row = database.At(column).parent;
    const NodeId row = IndexedRow(database, own_row);
    // Positions are stored rather than pointers because `tables` may move its elements as it
    // grows.
    auto [entry, added] = table_of.try_emplace(row, tables.size());
    if (added) {
      Building& building = tables.emplace_back();
      building.row = row;
      building.table.table = database.At(row).parent;
      building.table.name = Qualified(database, building.table.table);
      if (const auto index = snmp::mib::IndexOf(database, row)) {
        for (const std::string& name : index->objects) {
          building.table.index_names.push_back(QString::fromStdString(name));
        }
      }
      // A row without a known INDEX still needs one heading, for the undecoded instance.
      if (building.table.index_names.empty()) {
        building.table.index_names.push_back(QStringLiteral("Index"));
      }
    }
    Building& building = tables[entry->second];
    WalkTable& table = building.table;
    const auto [column_at, new_column] = building.columns.try_emplace(column, table.columns.size());
    if (new_column) {
      table.columns.push_back(column);
      // Rows met before this column get an absent cell for it, which keeps them as wide as the
      // column list.
      for (WalkTable::Row& known : table.rows) known.cells.emplace_back();
    }
    const snmp::OidArcs arcs = snmp::ArcsOf(walk.Row(r).oid);
    // What follows the object's own arcs identifies the row: with an object depth of 10, an OID of
    // 11 arcs leaves an instance of one arc.
    snmp::OidArcs instance(arcs.begin() + static_cast<std::ptrdiff_t>(walk.ObjectDepth(r)),
                           arcs.end());
    // The map copies the key, so `instance` can still be decoded and then moved into the row
    // below.
    const auto [row_at, new_row] = building.rows.try_emplace(instance, table.rows.size());
    if (new_row) {
      WalkTable::Row& added_row = table.rows.emplace_back();
      added_row.index = IndexParts(database, own_row, instance, table.index_names.size());
      added_row.instance = std::move(instance);
      // Cells for columns this instance has not supplied stay absent unless a later value fills
      // them.
      added_row.cells.resize(table.columns.size());
    }
    // If the walk holds the same column and instance twice, the later value replaces the earlier
    // one.
    table.rows[row_at->second].cells[column_at->second] = {walk.ShownValue(r), walk.RawValue(r),
                                                           true};
  }
  std::vector<WalkTable> done;
  for (Building& building : tables) {
    OrderColumns(database, building);
    // Compares arcs rather than the index text, so instance 2 comes before instance 10.
    std::sort(
        building.table.rows.begin(), building.table.rows.end(),
        [](const WalkTable::Row& a, const WalkTable::Row& b) { return a.instance < b.instance; });
    done.push_back(std::move(building.table));
  }
  return done;
}
