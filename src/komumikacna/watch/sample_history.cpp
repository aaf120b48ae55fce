#include "komumikacna/watch/sample_history.h"

#include <limits>

namespace komumikacna::watch {
namespace {

// A new row's arrays start small and double until they reach the row's capacity.
constexpr std::size_t kFirstRoom = 64;
constexpr std::int64_t kWidestOffset = std::numeric_limits<std::uint32_t>::max();

}  // namespace

SampleHistory::SampleHistory(int interval_ms)
    : capacity_(static_cast<std::size_t>(
          std::max<std::int64_t>(1, kHistoryMs / std::max(interval_ms, 1)))) {}

void SampleHistory::Rebase(std::int64_t time_ms) {
  if (size_ == 0) {
    base_ms_ = time_ms;
    return;
  }
  // Out of order or far apart: the kept samples that cannot share a base with this one go.
  while (size_ > 0) {
    const std::int64_t oldest = TimeAt(0);
    const std::int64_t newest = TimeAt(size_ - 1);
    if (std::max(newest, time_ms) - std::min(oldest, time_ms) <= kWidestOffset) break;
    head_ = Slot(1);
    --size_;
    ++dropped_;
  }
  const std::int64_t base = size_ == 0 ? time_ms : std::min(TimeAt(0), time_ms);
  for (std::size_t i = 0; i < size_; ++i) {
    std::uint32_t& offset = offsets_[Slot(i)];
    offset = static_cast<std::uint32_t>(base_ms_ + offset - base);
  }
  base_ms_ = base;
}

void SampleHistory::Append(std::int64_t time_ms, double value) {
  if (size_ == 0 || time_ms < base_ms_ || time_ms - base_ms_ > kWidestOffset) Rebase(time_ms);
  if (size_ == capacity_) {  // full: the oldest gives its slot
    head_ = Slot(1);
    --size_;
    ++dropped_;
  }
  if (size_ == offsets_.size()) {
    // Not yet at capacity: the arrays grow, the oldest sample first in them.
    if (head_ != 0) {  // samples were dropped by a rebase
      std::rotate(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(head_), offsets_.end());
      std::rotate(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(head_), values_.end());
      head_ = 0;
    }
    if (offsets_.size() == offsets_.capacity()) {
      const std::size_t room = std::min(capacity_, std::max(kFirstRoom, offsets_.capacity() * 2));
      offsets_.reserve(room);
      values_.reserve(room);
    }
    offsets_.push_back(0);
    values_.push_back(0);
  }
  const std::size_t slot = Slot(size_);
  offsets_[slot] = static_cast<std::uint32_t>(time_ms - base_ms_);
  values_[slot] = value;
  ++size_;
}

std::int64_t SampleHistory::TimeAt(std::size_t index) const {
  return index < size_ ? base_ms_ + offsets_[Slot(index)] : 0;
}

double SampleHistory::ValueAt(std::size_t index) const {
  return index < size_ ? values_[Slot(index)] : std::numeric_limits<double>::quiet_NaN();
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
  return offsets_.capacity() * sizeof(std::uint32_t) + values_.capacity() * sizeof(double);
}

}  // namespace komumikacna::watch
