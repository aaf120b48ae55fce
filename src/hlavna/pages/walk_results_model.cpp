#include "hlavna/pages/walk_results_model.h"

#include <array>

#include "hlavna/logs/display_text.h"

namespace {

constexpr std::array<const char*, 3> kColumns{"OID", "Type", "Value"};

}  // namespace

int WalkResultsModel::rowCount(const QModelIndex& parent) const {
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
  if (rows.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
               std::make_move_iterator(rows.end()));
  endInsertRows();
}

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
