/*
 * Reports a timeout and a failed poll alike as an empty list; errors and hang-ups count as ready.
 * The next call overwrites the list returned.
 */
#include "sim/poll_set.h"

namespace sim {

const std::vector<std::size_t>& PollSet::Wait(int wait_ms) {
  ready_.clear();
  if (::poll(entries_.data(), entries_.size(), wait_ms) <= 0) return ready_;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].revents != 0) ready_.push_back(i);
  }
  return ready_;
}

}  // namespace sim
