#include "komumikacna/watch/sample_history.h"

#include <algorithm>
#include <limits>

namespace komumikacna::watch {
namespace {

// Blocks grow from small to this, so a new row holds little and a full one wastes little.
constexpr std::size_t kLargestBlock = 4096;
constexpr std::size_t kSmallestBlock = 64;

}  // namespace

SampleHistory::SampleHistory(int interval_ms)
    : capacity_(static_cast<std::size_t>(
          std::max<std::int64_t>(1, kHistoryMs / std::max(interval_ms, 1)))) {}

void SampleHistory::Append(std::int64_t time_ms, double value) {
  const bool fits =
      !blocks_.empty() && blocks_.back().offsets.size() < blocks_.back().offsets.capacity() &&
      time_ms >= blocks_.back().base_ms &&
      time_ms - blocks_.back().base_ms <= std::numeric_limits<std::uint32_t>::max();
  if (!fits) {
    // The largest block is a 16th of the capacity at most: what one block holds beyond the
    // capacity (a block partly dropped, one partly filled) stays small beside the samples.
    const std::size_t largest = std::clamp(capacity_ / 16, kSmallestBlock, kLargestBlock);
    const std::size_t room = blocks_.empty()
                                 ? kSmallestBlock
                                 : std::min(largest, blocks_.back().offsets.capacity() * 2);
    Block& block = blocks_.emplace_back();
    block.base_ms = time_ms;
    block.offsets.reserve(std::min(room, capacity_ + 1));
    block.values.reserve(block.offsets.capacity());
  }
  Block& block = blocks_.back();
  block.offsets.push_back(static_cast<std::uint32_t>(time_ms - block.base_ms));
  block.values.push_back(value);
  ++size_;
  while (size_ > capacity_) {
    ++first_;
    --size_;
    ++dropped_;
    if (first_ == blocks_.front().offsets.size()) {
      blocks_.pop_front();
      first_ = 0;
    }
  }
}

std::pair<const SampleHistory::Block*, std::size_t> SampleHistory::Locate(
    std::size_t index) const {
  std::size_t at = index + first_;
  for (const Block& block : blocks_) {
    if (at < block.offsets.size()) return {&block, at};
    at -= block.offsets.size();
  }
  return {nullptr, 0};
}

std::int64_t SampleHistory::TimeAt(std::size_t index) const {
  const auto [block, at] = Locate(index);
  return block == nullptr ? 0 : block->base_ms + block->offsets[at];
}

double SampleHistory::ValueAt(std::size_t index) const {
  const auto [block, at] = Locate(index);
  return block == nullptr ? std::numeric_limits<double>::quiet_NaN() : block->values[at];
}

std::size_t SampleHistory::LowerBound(std::int64_t time_ms) const {
  std::size_t low = 0;
  std::size_t high = size_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (TimeAt(middle) < time_ms) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::size_t SampleHistory::BytesHeld() const {
  std::size_t bytes = 0;
  for (const Block& block : blocks_) {
    bytes += block.offsets.capacity() * sizeof(std::uint32_t) +
             block.values.capacity() * sizeof(double);
  }
  return bytes;
}

}  // namespace komumikacna::watch
