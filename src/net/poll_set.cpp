/*
 * Polls the added descriptors together and returns the positions of those with events, in a vector
 * that the next Wait overwrites.
 */
#include "net/poll_set.h"

#include <cerrno>

namespace net {

const std::vector<std::size_t>& PollSet::Wait(int wait_ms) {
  ready_.clear();
  for (pollfd& entry : entries_) entry.revents = 0;
  int ready;
  do {
    // poll would take a negative time as no limit; here it means no waiting.
    ready = ::poll(entries_.data(), entries_.size(), wait_ms < 0 ? 0 : wait_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return ready_;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].revents != 0) ready_.push_back(i);
  }
  return ready_;
}

}  // namespace net
