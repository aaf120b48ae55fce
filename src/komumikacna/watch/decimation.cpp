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
  std::int64_t column_index = -1;
  const auto end_segment = [&] {
    column.FlushInto(segment);
    if (!segment.empty()) segments.push_back(std::exchange(segment, {}));
  };
  history.ForEachFrom(history.LowerBound(from_ms), [&](std::int64_t time, double value) {
    if (time > to_ms) return false;
    if (std::isnan(value)) {
      end_segment();
      return true;
    }
    const auto index = static_cast<std::int64_t>(static_cast<double>(time - from_ms) / per_column);
    if (index != column_index) {
      column.FlushInto(segment);
      column_index = index;
    }
    column.Add({static_cast<double>(time), value});
    return true;
  });
  end_segment();
  return segments;
}

}  // namespace komumikacna::watch
