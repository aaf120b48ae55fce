// The Watch table as a table model: one row per watched value, its last value, range and
// counts. The rules live in the table; this shows them, and says what each change altered.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

#include "komumikacna/watch/watch_table.h"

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

using komumikacna::watch::WatchRow;

// A number of the row as shown, its units after a space when it has some ("23.1 degrees
// Celsius").
QString WithUnits(const WatchRow& row, const QString& number);

// A sink of its own table: each batch applied shows as one update.
class WatchModel : public QAbstractTableModel, private komumikacna::watch::SampleSink {
  Q_OBJECT

 public:
  explicit WatchModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The rows and their rules; samples are given to it (a sink).
  komumikacna::watch::WatchTable& table() { return table_; }

  // The table's changes, shown. See WatchTable for what each does.
  const WatchRow& Add(const komumikacna::watch::WatchRequest& request, int interval_ms);
  // Removes the rows of these ids, each run of neighbouring rows at once.
  void Remove(const std::vector<std::uint32_t>& ids);
  void SetPaused(std::uint32_t id, bool paused);
  bool SetUnits(std::uint32_t id, std::string units);
  bool SetScaling(std::uint32_t id, double scale, double offset);
  bool SetInterval(std::uint32_t id, int interval_ms);
  bool SetWordOrder(std::uint32_t id, komumikacna::watch::WordOrder order);

  std::size_t Count() const { return table_.Count(); }
  const WatchRow& At(std::size_t position) const { return table_.At(position); }
  const WatchRow* Find(std::uint32_t id) const { return table_.Find(id); }

 signals:
  void renamed(std::uint32_t id);
  // A batch of samples has been applied to the rows.
  void samplesApplied();

 private:
  void Add(const komumikacna::watch::Sample& sample) override;
  void Flush() override;
  // Every column of the row shows anew.
  void RowChanged(std::uint32_t id);

  komumikacna::watch::WatchTable table_;
};
