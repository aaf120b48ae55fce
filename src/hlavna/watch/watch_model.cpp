/*
 * Shows a WatchTable to Qt's views and turns changes into the signals they need. Adding and
 * removing rows is bracketed by the begin and end calls, while a changed property goes to the
 * table first and is announced only when the table accepts it. Samples take another way: they are
 * given to the table, and the model, being one of its sinks, announces a whole batch in Flush. A
 * property changed through table() directly, such as a name, sends none of these signals.
 */
#include "hlavna/watch/watch_model.h"

#include <QDateTime>
#include <QStringList>
#include <utility>

#include "hlavna/logs/display_text.h"
#include "hlavna/watch/row_numbers.h"

using komumikacna::watch::Sample;
using komumikacna::watch::WatchRequest;

namespace {

// headerData indexes this by section, so the order must follow WatchColumn; an entry too few would
// leave a null pointer at the end.
const char* const kHeaders[kWatchColumnCount] = {"Name",    "Device",  "Source",
                                                 "Value",   "Min",     "Max",
                                                 "Samples", "Errors",  "Updated"};

// The digits a row's readings carry: a 32-bit float's 7, a double's 15 for the rest.
int SignificantDigits(const WatchRequest& request) {
  // A row that is not Modbus gets 15 whatever its format field holds.
  return request.kind == komumikacna::watch::SourceKind::Modbus &&
                 request.format == komumikacna::watch::ValueFormat::Float32
             ? 7
             : 15;
}

// The row's Value, Min or Max, written with the decimals its numbers need, in its units.
QString Number(const WatchRow& row, const std::optional<double>& shown) {
  if (!shown) return {};
  // All three numbers go in together, so Value, Min and Max of a row are written to decimals
  // chosen from the same set.
  return WithUnits(row, RowNumbers(SignificantDigits(row.request),
                                   {row.ShownValue(), row.ShownMin(), row.ShownMax()})
                            .Text(*shown));
}

}  // namespace

QString WithUnits(const WatchRow& row, const QString& number) {
  if (row.units.empty()) return number;
  return number + QLatin1Char(' ') + QString::fromStdString(row.units);
}

// The base is private, so only the model itself can register as the table's sink.
WatchModel::WatchModel(QObject* parent) : QAbstractTableModel(parent) { table_.AddSink(*this); }

int WatchModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.Count());
}

int WatchModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kWatchColumnCount;
}

QVariant WatchModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= kWatchColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return QString::fromLatin1(kHeaders[section]);
}

Qt::ItemFlags WatchModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.column() == kWatchName) flags |= Qt::ItemIsEditable;
  return flags;
}

QVariant WatchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(table_.Count())) return {};
  const WatchRow& row = table_.At(static_cast<std::size_t>(index.row()));
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    switch (index.column()) {
      // Only the display text carries the mark; in the edit text it would be saved as part of the
      // name by the next rename.
      case kWatchName: return QString::fromStdString(row.name) + (row.paused && role == Qt::DisplayRole
                                              ? QStringLiteral(" (paused)")
                                              : QString());
      case kWatchDevice: return QString::fromStdString(DeviceText(row.request));
      case kWatchSource: return QString::fromStdString(SourceText(row.request));
      case kWatchValue: return Number(row, row.ShownValue());
      case kWatchMin: return Number(row, row.ShownMin());
      case kWatchMax: return Number(row, row.ShownMax());
      case kWatchSamples: return QString::number(row.samples);
      case kWatchErrors: return QString::number(row.errors);
      case kWatchUpdated:
        // Zero stands for no update, and would otherwise show as the epoch's time of day.
        return row.updated_ms == 0 ? QString()
                                   : QDateTime::fromMSecsSinceEpoch(row.updated_ms)
                                         .toString(QStringLiteral("HH:mm:ss.zzz"));
      default: return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    QStringList lines;
    // A text cut short in its cell is read whole here.
    if (index.column() <= kWatchSource) lines << data(index, Qt::DisplayRole).toString();
    if (!row.last_error.empty()) {
      lines << QStringLiteral("Last error: ") + QString::fromStdString(row.last_error);
    }
    lines << QStringLiteral("Every %1 ms; skipped turns: %2").arg(row.interval_ms).arg(row.skipped);
    if (row.scale != 1 || row.offset != 0) {
      lines << QStringLiteral("Scale %1, offset %2").arg(row.scale).arg(row.offset);
    }
    if (row.history) {
      lines << QStringLiteral("Samples held: %1 of %2; older dropped: %3")
                   .arg(row.history->Size())
                   .arg(row.history->Capacity())
                   .arg(row.history->Dropped());
    }
    return lines.join(QLatin1Char('\n'));
  }
  // Relies on the enum's order: every column from Value on is right-aligned, Updated included.
  if (role == Qt::TextAlignmentRole && index.column() >= kWatchValue) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

bool WatchModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != kWatchName || !index.isValid()) return false;
  const std::uint32_t id = table_.At(static_cast<std::size_t>(index.row())).id;
  // A name the table refuses leaves the cell as it was, with no signal sent.
  if (!table_.Rename(id, DisplayToBytes(value.toString().trimmed()))) return false;
  emit dataChanged(index, index);
  emit renamed(id);
  return true;
}

const WatchRow& WatchModel::Add(const WatchRequest& request, int interval_ms) {
  const int position = static_cast<int>(table_.Count());
  // The announced position is the old count, so the table's Add must append at the end.
  beginInsertRows({}, position, position);
  const WatchRow& row = table_.Add(request, interval_ms);
  endInsertRows();
  return row;
}

void WatchModel::Remove(const std::vector<std::uint32_t>& ids) {
  // RunsOf is asked once, before anything goes, so its runs must come last first: with rows 2 and
  // 5 to remove, taking 2 first would move the other to 4.
  for (const auto& [first, last] : table_.RunsOf(ids)) {
    beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
    table_.RemoveRun(first, last);
    endRemoveRows();
  }
}

void WatchModel::SetPaused(std::uint32_t id, bool paused) {
  if (table_.SetPaused(id, paused)) RowChanged(id);
}

bool WatchModel::SetUnits(std::uint32_t id, std::string units) {
  if (!table_.SetUnits(id, std::move(units))) return false;
  RowChanged(id);
  return true;
}

bool WatchModel::SetScaling(std::uint32_t id, double scale, double offset) {
  if (!table_.SetScaling(id, scale, offset)) return false;
  RowChanged(id);
  return true;
}

bool WatchModel::SetInterval(std::uint32_t id, int interval_ms) {
  if (!table_.SetInterval(id, interval_ms)) return false;
  RowChanged(id);
  return true;
}

bool WatchModel::SetWordOrder(std::uint32_t id, komumikacna::watch::WordOrder order) {
  if (!table_.SetWordOrder(id, order)) return false;
  RowChanged(id);
  return true;
}

void WatchModel::RowChanged(std::uint32_t id) {
  const int position = table_.PositionOf(id);
  // The whole row is announced because one property can alter several cells: a new scale changes
  // Value, Min and Max.
  emit dataChanged(index(position, 0), index(position, kWatchColumnCount - 1));
}

// The table holds what a sample did; the batch shows at its end.
void WatchModel::Add(const Sample&) {}

void WatchModel::Flush() {
  // The update starts at Value, since Name, Device and Source do not come from samples. With no
  // rows there is no last index to name, but samplesApplied still goes out.
  if (table_.Count() > 0) {
    emit dataChanged(index(0, kWatchValue),
                     index(static_cast<int>(table_.Count()) - 1, kWatchColumnCount - 1));
  }
  emit samplesApplied();
}
