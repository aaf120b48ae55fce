/*
 * Keeps the summed-up columns in step with a history that grows at one end and drops samples at
 * the other. Update decides whether the kept columns can be continued, lets ForgetDropped repair
 * the oldest one after drops, and has Read add what is new; Segments then turns the columns into
 * points. A sample's index shrinks as older ones are dropped, so positions are remembered as
 * counts of samples ever appended. Nothing here locks, so Update and Segments must not overlap.
 */
#include "komumikacna/watch/column_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace komumikacna::watch {
namespace {

// Rounds down, where plain division rounds towards zero: -1500 by 1000 gives quotient -1 with a
// remainder, so -2. Otherwise the times just before and just after 0 would share column 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t quotient = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

// Comparing bits lets a NaN match itself, so a history whose newest sample is a gap is still
// recognised.
std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

}  // namespace

void ColumnCache::Summary::Add(TrendPoint point) {
  if (empty) {
    first = low = high = last = point;
    empty = false;
    return;
  }
  // Strict comparisons keep the earliest of equal lows or highs.
  if (point.value < low.value) {
    low = point;
  } else if (point.value > high.value) {
    high = point;
  }
  last = point;
}

// `other` must hold later values than this summary: `first` stays and `last` is taken over.
void ColumnCache::Summary::Merge(const Summary& other) {
  if (other.empty) return;
  if (empty) {
    *this = other;
    return;
  }
  if (other.low.value < low.value) low = other.low;
  if (other.high.value > high.value) high = other.high;
  last = other.last;
}

// The four points often coincide; a column with a single value adds one point, not four. The check
// against the segment's end works across columns too.
void ColumnCache::Summary::AppendTo(std::vector<TrendPoint>& segment) const {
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
}

// The values 1, NaN, 2, NaN, 3 end as head 1, middle 2 and tail 3. Each further gap moves the tail
// into the middle; two gaps in a row merge an empty tail, which changes nothing.
void ColumnCache::Column::Add(std::int64_t time_ms, double value) {
  if (std::isnan(value)) {
    if (gap) middle.Merge(tail);
    gap = true;
    tail = {};
    return;
  }
  (gap ? tail : head).Add({static_cast<double>(time_ms), value});
}

// The counts of what was read stay as they are; Update sets them anew once it has read the
// history.
void ColumnCache::Restart(std::int64_t column_ms, std::int64_t first_column) {
  columns_.clear();
  column_ms_ = column_ms;
  first_column_ = first_column;
  started_ = false;
}

bool ColumnCache::StillHolds(const SampleHistory& history) const {
  const std::uint64_t appended = history.Size() + history.Dropped();
  // Both counts only grow while a history lives on, so a smaller one means it was cleared.
  if (appended < appended_ || history.Dropped() < dropped_) return false;
  if (!has_last_) return true;
  if (history.Dropped() >= appended_) return false;  // all that was read is gone
  // With 100 samples appended at the last update and 30 dropped by now, the last one read sits at
  // index 69.
  const auto index = static_cast<std::size_t>(appended_ - 1 - history.Dropped());
  return history.TimeAt(index) == last_time_ && Bits(history.ValueAt(index)) == last_value_bits_;
}

std::size_t ColumnCache::HeldFromRead(const SampleHistory& history) const {
  return appended_ > history.Dropped() ? static_cast<std::size_t>(appended_ - history.Dropped())
                                       : 0;
}

// Works in two speeds: an empty run or a NaN goes through Column::Add one sample at a time, and
// the values after it go through the plain loop. Both must give the same summary, so a change to
// Summary::Add has to be made here as well.
void ColumnCache::Read(const SampleHistory& history, std::size_t from, std::size_t to,
                       std::deque<Column>& columns) {
  if (from >= to) return;
  samples_read_ += to - from;
  std::size_t left = to - from;
  // Taken from the last kept column, so new samples in its time span continue it and do not start
  // a second column with the same index.
  std::int64_t column_end = columns.empty() ? 0 : (columns.back().index + 1) * column_ms_;
  history.ForEachRunFrom(from, [&](std::int64_t base, const std::uint32_t* offsets,
                                   const double* values, std::size_t count) {
    count = std::min(count, left);
    left -= count;
    std::size_t i = 0;
    while (i < count) {
      const std::int64_t time = base + offsets[i];
      if (columns.empty() || time >= column_end) {
        Column column;
        column.index = FloorDiv(time, column_ms_);
        column_end = (column.index + 1) * column_ms_;
        columns.push_back(column);
      }
      // A sample out of order stays in the column being read.
      Column& column = columns.back();
      const std::int64_t limit = column_end - base;  // offsets below it fall in this column
      while (i < count && static_cast<std::int64_t>(offsets[i]) < limit) {
        // Chosen again on every turn, because a NaN handled by Add switches the column from head
        // to tail.
        Summary& run = column.gap ? column.tail : column.head;
        if (run.empty || std::isnan(values[i])) {
          column.Add(base + offsets[i], values[i]);
          ++i;
          continue;
        }
        // The column's values up to the next gap, over plain arrays: the bulk of a reading.
        double low = run.low.value;
        double high = run.high.value;
        // `count` stands for "no new extreme", as no sample in this run has that index.
        std::size_t low_at = count, high_at = count;
        std::size_t j = i;
        for (; j < count && static_cast<std::int64_t>(offsets[j]) < limit; ++j) {
          const double value = values[j];
          if (value < low) {
            low = value;
            low_at = j;
          } else if (value > high) {
            high = value;
            high_at = j;
          } else if (std::isnan(value)) {
            // Both comparisons above are false for a NaN, so it ends up here. It is left unread
            // for the next turn, where Column::Add records the gap.
            break;
          }
        }
        const auto point = [&](std::size_t at) {
          return TrendPoint{static_cast<double>(base + offsets[at]), values[at]};
        };
        if (low_at != count) run.low = point(low_at);
        if (high_at != count) run.high = point(high_at);
        if (j > i) run.last = point(j - 1);
        i = j;
      }
    }
    // False ends the walk once `to` is reached, even if the history holds more.
    return left > 0;
  });
}

// A summary cannot give back a single sample, so the column that lost some is rebuilt, not
// corrected.
void ColumnCache::ForgetDropped(const SampleHistory& history) {
  if (history.Size() == 0) {
    columns_.clear();
    return;
  }
  const std::int64_t oldest_column = FloorDiv(history.TimeAt(0), column_ms_);
  while (!columns_.empty() && columns_.front().index < oldest_column) columns_.pop_front();
  // The kept columns may start later than the oldest sample, when the window does; then none of
  // them lost anything.
  if (columns_.empty() || columns_.front().index != oldest_column) return;
  // The oldest column may have held dropped samples: it is read again from what is left.
  const bool only = columns_.size() == 1;
  columns_.pop_front();
  const std::size_t read_end = HeldFromRead(history);
  // Bounded by what was read before, since Update reads the rest right afterwards and would count
  // it twice. A lone column takes all of that, including samples out of order that were kept in
  // it.
  const std::size_t column_end =
      only ? read_end : std::min(read_end, history.LowerBound((oldest_column + 1) * column_ms_));
  std::deque<Column> again;
  Read(history, 0, column_end, again);
  columns_.insert(columns_.begin(), again.begin(), again.end());
}

void ColumnCache::Update(const SampleHistory& history, std::int64_t from_ms,
                         std::int64_t column_ms) {
  // At least 1, as the width is a divisor below.
  column_ms = std::max<std::int64_t>(1, column_ms);
  samples_read_ = 0;
  const std::int64_t first_column = FloorDiv(from_ms, column_ms);
  if (!started_ || column_ms != column_ms_ || first_column < first_column_ ||
      !StillHolds(history)) {
    Restart(column_ms, first_column);
  }
  while (!columns_.empty() && columns_.front().index < first_column) columns_.pop_front();
  std::size_t from = 0;
  if (!started_) {
    // A fresh start skips the samples before the window's first column.
    from = history.LowerBound(first_column * column_ms);
    started_ = true;
  } else {
    // Must run before the new samples are read and before dropped_ is updated, because it works
    // with the state of the last update.
    if (history.Dropped() > dropped_) ForgetDropped(history);
    from = HeldFromRead(history);
  }
  first_column_ = std::max(first_column_, first_column);
  Read(history, from, history.Size(), columns_);
  appended_ = history.Size() + history.Dropped();
  dropped_ = history.Dropped();
  has_last_ = history.Size() > 0;
  if (has_last_) {
    last_time_ = history.TimeAt(history.Size() - 1);
    last_value_bits_ = Bits(history.ValueAt(history.Size() - 1));
  }
}

std::vector<std::vector<TrendPoint>> ColumnCache::Segments(std::int64_t to_ms) const {
  std::vector<std::vector<TrendPoint>> segments;
  // The width is 0 until the first Update, and would be divided by below.
  if (column_ms_ <= 0) return segments;
  const std::int64_t last_column = FloorDiv(to_ms, column_ms_);
  std::vector<TrendPoint> segment;
  const auto end_segment = [&] {
    if (!segment.empty()) segments.push_back(std::exchange(segment, {}));
  };
  for (const Column& column : columns_) {
    if (column.index > last_column) break;
    column.head.AppendTo(segment);
    // Without a gap the segment stays open, so the line runs on into the next column.
    if (!column.gap) continue;
    end_segment();
    column.middle.AppendTo(segment);
    end_segment();
    column.tail.AppendTo(segment);
  }
  end_segment();
  return segments;
}

}  // namespace komumikacna::watch
