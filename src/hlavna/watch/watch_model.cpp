#include "hlavna/watch/watch_model.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "hlavna/watch/row_numbers.h"

using komumikacna::watch::Sample;
using komumikacna::watch::SampleStatus;
using komumikacna::watch::WatchRequest;

namespace {

const char* const kHeaders[kWatchColumnCount] = {"Name",    "Device",  "Source",
                                                 "Value",   "Min",     "Max",
                                                 "Samples", "Errors",  "Updated"};

// Row ids are unique in the process, not per model: a batch posted by the poller of a page
// that has gone (a window closed while polls were under way) then matches no row of another.
std::uint32_t NextRowId() {
  static std::uint32_t next = 0;  // the window's thread only
  return ++next;
}

// The digits a row's readings carry: a 32-bit float's 7, a double's 15 for the rest.
int SignificantDigits(const WatchRequest& request) {
  return request.kind == komumikacna::watch::SourceKind::Modbus &&
                 request.format == komumikacna::watch::ValueFormat::Float32
             ? 7
             : 15;
}

// The row's Value, Min or Max, written with the decimals its numbers need.
QString Number(const WatchRow& row, const std::optional<double>& shown) {
  if (!shown) return {};
  return RowNumbers(SignificantDigits(row.request), {row.ShownValue(), row.ShownMin(), row.ShownMax()})
      .Text(*shown);
}

QString DefaultName(const WatchRequest& request) {
  using komumikacna::watch::SourceKind;
  switch (request.kind) {
    case SourceKind::Modbus:
      return QStringLiteral("Register %1").arg(request.register_address);
    case SourceKind::Snmp:
      return QString::fromStdString(request.oid);
    case SourceKind::Push:
      return QString::fromStdString(request.element);
  }
  return {};
}

}  // namespace

std::optional<double> WatchRow::ShownValue() const {
  return value ? std::optional<double>(Shown(*value)) : std::nullopt;
}

std::optional<double> WatchRow::ShownMin() const {
  if (!min) return std::nullopt;
  return std::min(Shown(*min), Shown(*max));
}

std::optional<double> WatchRow::ShownMax() const {
  if (!max) return std::nullopt;
  return std::max(Shown(*min), Shown(*max));
}

WatchModel::WatchModel(QObject* parent) : QAbstractTableModel(parent) {}

int WatchModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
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
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const WatchRow& row = *rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    switch (index.column()) {
      case kWatchName: return row.name + (row.paused && role == Qt::DisplayRole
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
    if (!row.last_error.isEmpty()) lines << QStringLiteral("Last error: ") + row.last_error;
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
  if (role == Qt::TextAlignmentRole && index.column() >= kWatchValue) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

bool WatchModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != kWatchName || !index.isValid()) return false;
  WatchRow& row = *rows_[static_cast<std::size_t>(index.row())];
  const QString name = value.toString().trimmed();
  if (name.isEmpty() || name == row.name) return false;
  row.name = name;
  emit dataChanged(index, index);
  emit renamed(row.id);
  return true;
}

const WatchRow& WatchModel::Add(const WatchRequest& request, int interval_ms) {
  const int position = static_cast<int>(rows_.size());
  beginInsertRows({}, position, position);
  auto row = std::make_unique<WatchRow>();
  row->id = NextRowId();
  row->name = DefaultName(request);
  row->request = request;
  row->interval_ms = interval_ms;
  row->history = std::make_unique<komumikacna::watch::SampleHistory>(interval_ms);
  by_id_[row->id] = row.get();
  rows_.push_back(std::move(row));
  endInsertRows();
  return *rows_.back();
}

void WatchModel::Remove(const std::vector<std::uint32_t>& ids) {
  const std::unordered_set<std::uint32_t> gone(ids.begin(), ids.end());
  // From the last row up, so the positions still to come stay where they are.
  for (int last = static_cast<int>(rows_.size()) - 1; last >= 0; --last) {
    if (gone.count(rows_[static_cast<std::size_t>(last)]->id) == 0) continue;
    int first = last;
    while (first > 0 && gone.count(rows_[static_cast<std::size_t>(first - 1)]->id) != 0) --first;
    beginRemoveRows({}, first, last);
    for (int i = first; i <= last; ++i) by_id_.erase(rows_[static_cast<std::size_t>(i)]->id);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
    last = first;
  }
}

void WatchModel::SetPaused(std::uint32_t id, bool paused) {
  if (WatchRow* row = FindMutable(id)) {
    row->paused = paused;
    RowChanged(id);
  }
}

void WatchModel::SetScaling(std::uint32_t id, double scale, double offset) {
  if (WatchRow* row = FindMutable(id)) {
    row->scale = scale;
    row->offset = offset;
    RowChanged(id);
  }
}

void WatchModel::SetInterval(std::uint32_t id, int interval_ms) {
  WatchRow* row = FindMutable(id);
  if (row == nullptr || row->interval_ms == interval_ms) return;
  auto history = std::make_unique<komumikacna::watch::SampleHistory>(interval_ms);
  row->history->ForEachRunFrom(0, [&](std::int64_t base, const std::uint32_t* offsets,
                                      const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) history->Append(base + offsets[i], values[i]);
    return true;
  });
  row->history = std::move(history);
  row->interval_ms = interval_ms;
  RowChanged(id);
}

void WatchModel::SetRequest(std::uint32_t id, const WatchRequest& request) {
  if (WatchRow* row = FindMutable(id)) {
    row->request = request;
    row->min.reset();
    row->max.reset();
    RowChanged(id);
  }
}

const WatchRow* WatchModel::Find(std::uint32_t id) const {
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

WatchRow* WatchModel::FindMutable(std::uint32_t id) {
  return const_cast<WatchRow*>(Find(id));
}

void WatchModel::RowChanged(std::uint32_t id) {
  const int position = PositionOf(id);
  emit dataChanged(index(position, 0), index(position, kWatchColumnCount - 1));
}

int WatchModel::PositionOf(std::uint32_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->id == id) return static_cast<int>(i);
  }
  return -1;
}

std::optional<double> WatchModel::Apply(const Sample& sample) {
  WatchRow* row = FindMutable(sample.row);
  if (row == nullptr || row->paused) return std::nullopt;
  if (sample.status == SampleStatus::Skipped) {
    ++row->skipped;
    return std::nullopt;
  }
  ++row->samples;
  row->updated_ms = sample.time_ms;
  double reading = std::numeric_limits<double>::quiet_NaN();
  if (sample.status == SampleStatus::Value) {
    reading = sample.value;
    row->value = reading;
    row->min = row->min ? std::min(*row->min, reading) : reading;
    row->max = row->max ? std::max(*row->max, reading) : reading;
    row->last_error.clear();
  } else {
    ++row->errors;
    row->value.reset();
    row->last_error = QString::fromStdString(sample.error);
  }
  row->history->Append(sample.time_ms, reading);
  return row->Shown(reading);
}

void WatchModel::Refresh() {
  if (rows_.empty()) return;
  emit dataChanged(index(0, kWatchValue),
                   index(static_cast<int>(rows_.size()) - 1, kWatchColumnCount - 1));
}
