// A row's samples in memory: the last 24 hours at its interval, 12 bytes a sample (a 4-byte
// time offset and an 8-byte value; NaN for a failed poll, a gap), the oldest dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
  // Bytes the samples' storage takes (blocks as allocated).
  std::size_t BytesHeld() const;

  // Calls visit(base_ms, offsets, values, count) for the runs of samples from index `from`
  // on, in order (a sample's time is base_ms + its offset), while it returns true: a reader
  // of many samples runs over plain arrays.
  template <class Visit>
  void ForEachRunFrom(std::size_t from, Visit visit) const {
    std::size_t at = from + first_;
    for (const Block& block : blocks_) {
      const std::size_t count = block.offsets.size();
      if (at < count &&
          !visit(block.base_ms, block.offsets.data() + at, block.values.data() + at, count - at)) {
        return;
      }
      at = at < count ? 0 : at - count;
    }
  }

  // Calls visit(time_ms, value) for the samples from index `from` on, in order, while it
  // returns true.
  template <class Visit>
  void ForEachFrom(std::size_t from, Visit visit) const {
    std::size_t at = from + first_;
    for (const Block& block : blocks_) {
      const std::size_t count = block.offsets.size();
      for (; at < count; ++at) {
        if (!visit(block.base_ms + block.offsets[at], block.values[at])) return;
      }
      at -= count;
    }
  }

 private:
  struct Block {
    std::int64_t base_ms = 0;
    std::vector<std::uint32_t> offsets;
    std::vector<double> values;
  };
  std::pair<const Block*, std::size_t> Locate(std::size_t index) const;

  std::size_t capacity_;
  std::deque<Block> blocks_;
  std::size_t first_ = 0;  // index in blocks_.front() of the oldest sample kept
  std::size_t size_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace komumikacna::watch
