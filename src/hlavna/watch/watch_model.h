// The watched values as a table model: one record per row, its last value, range and counts,
// and its history for the trend.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "komumikacna/watch/sample.h"
#include "komumikacna/watch/sample_history.h"
#include "komumikacna/watch/watch_request.h"

enum WatchColumn : int {
  kWatchName,
  kWatchDevice,
  kWatchSource,
  kWatchValue,
  kWatchMin,
  kWatchMax,
  kWatchSamples,
  kWatchErrors,
  kWatchUpdated,
  kWatchColumnCount,
};

struct WatchRow {
  std::uint32_t id = 0;
  QString name;
  komumikacna::watch::WatchRequest request;
  int interval_ms = 1000;
  // What a reading shows and records: reading * scale + offset. Readings are kept raw (the
  // value, its range and the history), so a new scale or offset re-expresses all of them.
  double scale = 1;
  double offset = 0;
  bool paused = false;
  std::optional<double> value;  // the last reading
  std::optional<double> min, max;  // of the readings
  std::uint64_t samples = 0;
  std::uint64_t errors = 0;
  std::uint64_t skipped = 0;
  QString last_error;
  std::int64_t updated_ms = 0;
  std::unique_ptr<komumikacna::watch::SampleHistory> history;  // readings (NaN: a failed poll)

  double Shown(double reading) const { return reading * scale + offset; }
  std::optional<double> ShownValue() const;
  // The range as shown: a negative scale turns it over.
  std::optional<double> ShownMin() const;
  std::optional<double> ShownMax() const;
};

class WatchModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit WatchModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Adds a row and returns it.
  const WatchRow& Add(const komumikacna::watch::WatchRequest& request, int interval_ms);
  // Removes the rows of these ids, each run of neighbouring rows at once.
  void Remove(const std::vector<std::uint32_t>& ids);
  void SetPaused(std::uint32_t id, bool paused);
  // The row's history, range and value are shown in the new units from now on.
  void SetScaling(std::uint32_t id, double scale, double offset);
  // A row polled at another interval keeps its history, now room for 24 h at the new one (the
  // oldest samples dropped when that holds fewer).
  void SetInterval(std::uint32_t id, int interval_ms);
  // A row's request changed (its word order): its readings start again.
  void SetRequest(std::uint32_t id, const komumikacna::watch::WatchRequest& request);

  std::size_t Count() const { return rows_.size(); }
  const WatchRow& At(std::size_t position) const { return *rows_[position]; }
  const WatchRow* Find(std::uint32_t id) const;
  int PositionOf(std::uint32_t id) const;

  // A sample of a row: its reading kept and shown; nothing when the row is gone, or for a
  // skipped turn (counted only). Returns the value as shown (NaN for a failed poll).
  std::optional<double> Apply(const komumikacna::watch::Sample& sample);
  // Shows what the last Apply calls changed (one update for a batch).
  void Refresh();

 signals:
  void renamed(std::uint32_t id);

 private:
  WatchRow* FindMutable(std::uint32_t id);
  // Every column of the row shows anew.
  void RowChanged(std::uint32_t id);

  std::vector<std::unique_ptr<WatchRow>> rows_;
  std::unordered_map<std::uint32_t, WatchRow*> by_id_;
};
