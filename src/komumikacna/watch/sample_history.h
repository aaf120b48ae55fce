// A row's samples in memory: the last 24 hours at its interval, 12 bytes a sample (a 4-byte
// time offset and an 8-byte value; NaN for a failed poll, a gap), the oldest dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace komumikacna::watch {

inline constexpr std::int64_t kHistoryMs = 24LL * 3600 * 1000;

class SampleHistory {
 public:
  // Room for 24 hours at `interval_ms` (at least one sample).
  explicit SampleHistory(int interval_ms);

  // Times are expected in ascending order (the poller's clock); NaN marks a gap.
  void Append(std::int64_t time_ms, double value);

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  // Samples dropped to stay within capacity.
  std::uint64_t Dropped() const { return dropped_; }
  std::int64_t TimeAt(std::size_t index) const;
  double ValueAt(std::size_t index) const;
  // The first index whose time is not before `time_ms` (Size() when none).
  std::size_t LowerBound(std::int64_t time_ms) const;
  // Bytes the samples' storage takes (arrays as allocated).
  std::size_t BytesHeld() const;

  // Calls visit(base_ms, offsets, values, count) for the runs of samples from index `from`
  // on, in order (a sample's time is base_ms + its offset), while it returns true: a reader
  // of many samples runs over plain arrays.
  template <class Visit>
  void ForEachRunFrom(std::size_t from, Visit visit) const {
    if (from >= size_) return;
    const std::size_t at = Slot(from);
    const std::size_t first_run = std::min(size_ - from, offsets_.size() - at);
    if (!visit(base_ms_, offsets_.data() + at, values_.data() + at, first_run)) return;
    if (first_run < size_ - from) {
      visit(base_ms_, offsets_.data(), values_.data(), size_ - from - first_run);
    }
  }

  // Calls visit(time_ms, value) for the samples from index `from` on, in order, while it
  // returns true.
  template <class Visit>
  void ForEachFrom(std::size_t from, Visit visit) const {
    ForEachRunFrom(from, [&](std::int64_t base, const std::uint32_t* offsets, const double* values,
                             std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!visit(base + offsets[i], values[i])) return false;
      }
      return true;
    });
  }

 private:
  // Where sample `index` (0 the oldest) is kept in the arrays.
  std::size_t Slot(std::size_t index) const {
    const std::size_t at = head_ + index;
    return at < offsets_.size() ? at : at - offsets_.size();
  }
  // Makes `time_ms` an offset from the base, moving the base (and dropping the oldest samples
  // when the kept ones and `time_ms` span more than the offsets reach).
  void Rebase(std::int64_t time_ms);

  std::size_t capacity_;
  // One ring over two arrays, grown until it holds the capacity and then kept at exactly that
  // size: a full history takes 12 bytes a sample and nothing beside.
  std::vector<std::uint32_t> offsets_;
  std::vector<double> values_;
  std::int64_t base_ms_ = 0;
  std::size_t head_ = 0;  // the slot of the oldest sample
  std::size_t size_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace komumikacna::watch
