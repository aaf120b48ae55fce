#include "collect/collector_inbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace collect {

CollectorInbox::CollectorInbox() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CollectorInbox::~CollectorInbox() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void CollectorInbox::Add(const komumikacna::watch::Sample& sample) { batch_.push_back(sample); }

void CollectorInbox::Flush() {
  if (batch_.empty()) return;
  {
    std::lock_guard guard(lock_);
    auto& samples = waiting_.samples;
    const std::size_t room = kMaxWaiting > samples.size() ? kMaxWaiting - samples.size() : 0;
    const std::size_t kept = std::min(room, batch_.size());
    dropped_ += batch_.size() - kept;
    if (samples.empty() && kept == batch_.size()) {
      samples.swap(batch_);
    } else {
      samples.insert(samples.end(), std::make_move_iterator(batch_.begin()),
                     std::make_move_iterator(batch_.begin() + static_cast<std::ptrdiff_t>(kept)));
    }
  }
  batch_.clear();
  Wake();
}

void CollectorInbox::AddPush(ReceivedPush push) {
  {
    std::lock_guard guard(lock_);
    waiting_.pushes.push_back(std::move(push));
  }
  Wake();
}

CollectorInbox::Taken CollectorInbox::Take() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = read(wake_fd_, &count, sizeof count);
  std::lock_guard guard(lock_);
  return std::exchange(waiting_, {});
}

std::uint64_t CollectorInbox::Dropped() const {
  std::lock_guard guard(lock_);
  return dropped_;
}

std::size_t CollectorInbox::Waiting() const {
  std::lock_guard guard(lock_);
  return waiting_.samples.size();
}

void CollectorInbox::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

}  // namespace collect
