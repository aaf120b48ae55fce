// What a trend draws of a history: its samples summed up per column of the clock (columns
// `column_ms` wide, starting at multiples of it in epoch ms), each column's first, lowest,
// highest and last value, split at gaps (NaN) into segments. Kept from one drawing to the
// next: an update reads only the samples added since and lets go of the columns that scrolled
// out, so a drawing costs the new samples, not the whole history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "komumikacna/watch/sample_history.h"

namespace komumikacna::watch {

struct TrendPoint {
  double time_ms;
  double value;
};

class ColumnCache {
 public:
  // Brings the columns from the one holding `from_ms` on up to date with `history` (to its
  // newest sample). Another `column_ms`, a window moved back, or a history that no longer
  // holds what was read (cleared, or dropped past it) starts the columns again.
  void Update(const SampleHistory& history, std::int64_t from_ms, std::int64_t column_ms);
  // The columns up to the one holding `to_ms` as segments of points in time order, at most
  // 4 points a column; a gap ends a segment. Many gaps within one column are drawn as that
  // column's first and last pieces and one piece between them, so a row that fails every
  // other poll still costs a few points a column.
  std::vector<std::vector<TrendPoint>> Segments(std::int64_t to_ms) const;
  // Samples the last Update read.
  std::size_t SamplesRead() const { return samples_read_; }

 private:
  // A run of values within a column: its first, lowest, highest and last.
  struct Summary {
    bool empty = true;
    TrendPoint first{}, low{}, high{}, last{};
    void Add(TrendPoint point);
    void Merge(const Summary& other);
    // Its points in time order, without repeats, after those of `segment`.
    void AppendTo(std::vector<TrendPoint>& segment) const;
  };
  struct Column {
    std::int64_t index = 0;  // the column starts at index * column_ms
    Summary head;            // before the column's first gap (joined to the column before)
    bool gap = false;
    Summary middle;          // between its first and last gap, drawn on its own
    Summary tail;            // after its last gap (joined to the column after)
    void Add(std::int64_t time_ms, double value);
  };

  void Restart(std::int64_t column_ms, std::int64_t first_column);
  // Whether the sample last read is still where it was: the history was not cleared, nor
  // were the samples read all dropped.
  bool StillHolds(const SampleHistory& history) const;
  // The index of the first sample the last update did not read (0 when all it read, and
  // maybe more, were dropped since).
  std::size_t HeldFromRead(const SampleHistory& history) const;
  // Reads the samples [from, to) of `history` into `columns`, the last one continued.
  void Read(const SampleHistory& history, std::size_t from, std::size_t to,
            std::deque<Column>& columns);
  // Drops the columns before the history's oldest sample and reads its column again.
  void ForgetDropped(const SampleHistory& history);

  std::deque<Column> columns_;
  std::int64_t column_ms_ = 0;
  std::int64_t first_column_ = 0;  // the earliest column read since the start
  bool started_ = false;
  std::uint64_t appended_ = 0;  // the history's samples ever appended, at the last update
  std::uint64_t dropped_ = 0;   // of them dropped, at the last update
  bool has_last_ = false;       // the newest sample at the last update:
  std::int64_t last_time_ = 0;
  std::uint64_t last_value_bits_ = 0;
  std::size_t samples_read_ = 0;
};

}  // namespace komumikacna::watch
