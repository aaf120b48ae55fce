#include "hlavna/pages/walk_results_model.h"

#include <array>
#include <charconv>
#include <optional>

#include "hlavna/logs/display_text.h"
#include "snmp/mib/named_fields.h"
#include "snmp/mib/oid_names.h"
#include "snmp/mib/value_render.h"
#include "snmp/oid_arcs.h"
#include "snmp/snmp_ber.h"
#include "snmp/time_ticks.h"

namespace {

constexpr std::array<const char*, WalkResultsModel::kColumnCount> kColumns{"OID", "Name", "Type",
                                                                           "Value"};

// The hundredths of a TimeTicks row, when its value is one.
std::optional<std::uint32_t> TimeTicks(const snmp::WalkRow& row) {
  if (row.type != snmp::TypeName(snmp::kTypeTimeTicks)) return std::nullopt;
  std::uint32_t ticks = 0;
  const char* end = row.value.data() + row.value.size();
  const auto [stop, error] = std::from_chars(row.value.data(), end, ticks);
  // The whole value must be a number that fits 32 bits: "12345" passes, while "123 x" stops early
  // and "4294967296" is out of range.
  if (error != std::errc() || stop != end) return std::nullopt;
  return ticks;
}

std::shared_ptr<const snmp::mib::Database> EmptyDatabase() {
  return std::make_shared<const snmp::mib::Database>(std::vector<snmp::mib::Module>{},
                                                     std::vector<snmp::mib::Node>{});
}

}  // namespace

WalkResultsModel::WalkResultsModel(QObject* parent)
    : QAbstractTableModel(parent), database_(EmptyDatabase()) {}

int WalkResultsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WalkResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant WalkResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const snmp::WalkRow& row = Row(index.row());
  switch (index.column()) {
    case kOidColumn:
      return QString::fromLatin1(row.oid);
    case kNameColumn:
      return ShownAt(index.row()).name;
    case kTypeColumn:
      return QString::fromLatin1(row.type);
    default:
      // The value as its syntax reads; as it came in the tool tip.
      return role == Qt::DisplayRole ? ShownAt(index.row()).value : RawValue(index.row());
  }
}

QVariant WalkResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < kColumnCount
             ? QString::fromLatin1(kColumns[static_cast<std::size_t>(section)])
             : QVariant();
}

void WalkResultsModel::SetDatabase(snmp::mib::DatabasePtr database) {
  database_ = database ? std::move(database) : EmptyDatabase();
  table_cells_ = 0;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    placed_[row] = Place(rows_[row]);
    if (IsColumnCell(placed_[row])) ++table_cells_;
    shown_[row].reset();
  }
  if (!rows_.empty()) {
    emit dataChanged(index(0, kNameColumn), index(rowCount() - 1, kValueColumn));
  }
}

WalkResultsModel::Placed WalkResultsModel::Place(const snmp::WalkRow& row) const {
  Placed placed;
  const snmp::OidArcs arcs = snmp::ArcsOf(row.oid);
  const snmp::mib::Database::Match match = database_->Deepest(arcs);
  // Only an instance of an object has a value its syntax reads.
  if (match.depth > 0 && match.depth < arcs.size() &&
      snmp::mib::HasInstances(database_->At(match.node).kind)) {
    placed = {match.node, match.depth};
  }
  return placed;
}

const WalkResultsModel::Shown& WalkResultsModel::ShownAt(int row) const {
  std::optional<Shown>& shown = shown_[Index(row)];
  if (shown) return *shown;
  const snmp::WalkRow& fields = Row(row);
  const Placed& placed = placed_[Index(row)];
  shown.emplace();
  shown->name = QString::fromStdString(snmp::mib::NameOf(*database_, snmp::ArcsOf(fields.oid)));
  if (const auto ticks = TimeTicks(fields)) {
    // An uptime reads as the trap log writes it, whatever the module says of it.
    shown->value = QString::fromStdString(snmp::TimeTicksText(*ticks));
  } else if (placed.object != snmp::mib::kNoNode) {
    shown->value = BytesToDisplay(
        snmp::mib::RenderValue(*database_, placed.object, fields.type_code, fields.value));
  } else {
    shown->value = BytesToDisplay(fields.value);
  }
  return *shown;
}

bool WalkResultsModel::IsColumnCell(const Placed& placed) const {
  return placed.object != snmp::mib::kNoNode &&
         database_->At(placed.object).kind == snmp::mib::NodeKind::kColumn;
}

void WalkResultsModel::Clear() {
  beginResetModel();
  rows_.clear();
  placed_.clear();
  shown_.clear();
  table_cells_ = 0;
  endResetModel();
}

void WalkResultsModel::Append(std::vector<snmp::WalkRow> rows) {
  if (rows.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  placed_.reserve(placed_.size() + rows.size());
  for (const snmp::WalkRow& row : rows) {
    placed_.push_back(Place(row));
    if (IsColumnCell(placed_.back())) ++table_cells_;
  }
  shown_.resize(placed_.size());
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
}

QString WalkResultsModel::RawValue(int row) const { return BytesToDisplay(Row(row).value); }

QString WalkResultsModel::RowText(int row) const {
  const snmp::WalkRow& fields = Row(row);
  const QChar tab = QLatin1Char('\t');
  return QString::fromLatin1(fields.oid) + tab + QString::fromLatin1(fields.type) + tab +
         RawValue(row) + tab + ShownAt(row).name + tab + ShownAt(row).value;
}

QString WalkResultsModel::HeaderText() {
  return QStringLiteral("OID\tType\tValue\tName\tShown Value");
}

QString WalkResultsModel::TableText() const {
  QString text = HeaderText() + QLatin1Char('\n');
  for (int row = 0; row < rowCount(); ++row) text += RowText(row) + QLatin1Char('\n');
  return text;
}
