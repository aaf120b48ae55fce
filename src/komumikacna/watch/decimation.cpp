/*
 * Walks a history run by run, reduces the samples of each time column to at most four points and
 * joins the columns into segments. The state in Column outlives a run, so a column may begin in
 * one run and end in another. A finished column is flushed into the segment under way; a NaN or
 * the end of the walk also closes that segment.
 */
#include "komumikacna/watch/decimation.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace komumikacna::watch {
namespace {

// One column's samples reduced to first, lowest, highest and last, in time order.
struct Column {
  bool empty = true;
  TrendPoint first{}, low{}, high{}, last{};

  void Add(const TrendPoint& point) {
    if (empty) {
      first = low = high = last = point;
      empty = false;
      return;
    }
    if (point.value < low.value) low = point;
    if (point.value > high.value) high = point;
    last = point;
  }

  // Sorting puts the extremes back in time order, and a point equal to the one before is dropped.
  // Samples 3 at 0 ms and 5 at 10 ms give first = low and high = last, so two points, not four.
  void FlushInto(std::vector<TrendPoint>& segment) {
    if (empty) return;
    TrendPoint points[] = {first, low, high, last};
    std::sort(std::begin(points), std::end(points),
              [](const TrendPoint& a, const TrendPoint& b) { return a.time_ms < b.time_ms; });
    for (const TrendPoint& point : points) {
      if (segment.empty() || segment.back().time_ms != point.time_ms ||
          segment.back().value != point.value) {
        segment.push_back(point);
      }
    }
    empty = true;
  }
};

}  // namespace

std::vector<std::vector<TrendPoint>> Decimate(const SampleHistory& history, std::int64_t from_ms,
                                              std::int64_t to_ms, int columns) {
  std::vector<std::vector<TrendPoint>> segments;
  if (to_ms <= from_ms || columns <= 0) return segments;
  const double per_column = static_cast<double>(to_ms - from_ms) / columns;
  std::vector<TrendPoint> segment;
  Column column;
  std::int64_t column_end = from_ms;  // the first time past the current column
  const auto end_segment = [&] {
    column.FlushInto(segment);
    if (!segment.empty()) segments.push_back(std::exchange(segment, {}));
  };
  history.ForEachRunFrom(history.LowerBound(from_ms), [&](std::int64_t base,
                                                           const std::uint32_t* offsets,
                                                           const double* values,
                                                           std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
      const std::int64_t time = base + offsets[i];
      if (time > to_ms) return false;
      if (time >= column_end) {  // the next column with samples
        column.FlushInto(segment);
        // With from_ms 0, to_ms 1000 and 4 columns, per_column is 250; time 600 gives index 2 and
        // column_end 750. Columns without samples are passed over, and time + 1 keeps the end past
        // this sample whatever the rounding, so that the loop below advances.
        const auto index = std::floor(static_cast<double>(time - from_ms) / per_column);
        column_end = std::max(time + 1, from_ms + static_cast<std::int64_t>(
                                                      std::ceil((index + 1) * per_column)));
      }
      // The samples of this column in this run, over plain arrays; the first one (or the
      // one after a gap) starts the column.
      const std::int64_t limit = std::min(column_end, to_ms + 1) - base;
      while (i < count && static_cast<std::int64_t>(offsets[i]) < limit) {
        if (column.empty) {
          const double value = values[i];
          if (std::isnan(value)) {
            end_segment();
          } else {
            column.Add({static_cast<double>(base + offsets[i]), value});
          }
          ++i;
          continue;
        }
        double low = column.low.value;
        double high = column.high.value;
        // count is no valid index, so it stands for no new extreme in this run.
        std::size_t low_at = count, high_at = count;
        std::size_t j = i;
        bool gap = false;
        for (; j < count && static_cast<std::int64_t>(offsets[j]) < limit; ++j) {
          const double value = values[j];
          if (value < low) {
            low = value;
            low_at = j;
          } else if (value > high) {
            high = value;
            high_at = j;
          } else if (std::isnan(value)) {
            // NaN fails both comparisons above, so only samples that are no new extreme pay for
            // this test.
            gap = true;
            break;
          }
        }
        if (low_at != count) column.low = {static_cast<double>(base + offsets[low_at]), low};
        if (high_at != count) column.high = {static_cast<double>(base + offsets[high_at]), high};
        // j - 1 is the last sample before the limit or the gap; when the gap comes at once, the
        // earlier last stands.
        if (j > i) column.last = {static_cast<double>(base + offsets[j - 1]), values[j - 1]};
        i = j;
        if (gap) {
          end_segment();
          ++i;
        }
      }
    }
    return true;
  });
  end_segment();
  return segments;
}

}  // namespace komumikacna::watch
