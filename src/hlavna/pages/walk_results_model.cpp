/*
 * Keeps the rows of a walk and serves them to a table view as three columns, and as tab-separated
 * text for copying. Rows are only appended or cleared all together, each time between Qt's begin
 * and end calls, so that the views stay in step with rows_.
 */
#include "hlavna/pages/walk_results_model.h"

#include <array>
#include <charconv>
#include <optional>

#include "hlavna/logs/display_text.h"
#include "snmp/snmp_ber.h"
#include "snmp/time_ticks.h"

namespace {

// data(), RowText and the heading in TableText spell out the same column order themselves, so they
// change together with this.
constexpr std::array<const char*, 3> kColumns{"OID", "Type", "Value"};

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

}  // namespace

int WalkResultsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WalkResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant WalkResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const snmp::WalkRow& row = Row(index.row());
  switch (index.column()) {
    case 0:
      return QString::fromLatin1(row.oid);
    case 1:
      return QString::fromLatin1(row.type);
    default:
      // An uptime reads as the trap log writes it; the number itself is in the tool tip.
      if (role == Qt::DisplayRole) {
        if (const auto ticks = TimeTicks(row)) return QString::fromStdString(snmp::TimeTicksText(*ticks));
      }
      return BytesToDisplay(row.value);
  }
}

QVariant WalkResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < static_cast<int>(kColumns.size())
             ? QString::fromLatin1(kColumns[static_cast<std::size_t>(section)])
             : QVariant();
}

void WalkResultsModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void WalkResultsModel::Append(std::vector<snmp::WalkRow> rows) {
  // An empty batch would give a range whose last row lies before its first, which beginInsertRows
  // does not allow.
  if (rows.empty()) return;
  const int first = rowCount();
  // The last row is inclusive: with 10 rows held and 3 new ones the range is 10 to 12.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
}

// Copies the value as stored, so time ticks come out as the number and not as the text in the
// cell.
QString WalkResultsModel::RowText(int row) const {
  const snmp::WalkRow& fields = Row(row);
  return QString::fromLatin1(fields.oid) + QLatin1Char('\t') + QString::fromLatin1(fields.type) +
         QLatin1Char('\t') + BytesToDisplay(fields.value);
}

QString WalkResultsModel::TableText() const {
  QString text = QStringLiteral("OID\tType\tValue\n");
  for (int row = 0; row < rowCount(); ++row) text += RowText(row) + QLatin1Char('\n');
  return text;
}
