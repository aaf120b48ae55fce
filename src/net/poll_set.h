// Waiting on many sockets from one thread: a server that serves many peers at once waits on
// all their sockets together.
#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

namespace net {

class PollSet {
 public:
  void Clear() { entries_.clear(); }
  // A socket's Descriptor() and what to wait for (POLLIN, POLLOUT).
  void Add(int descriptor, short events = POLLIN) { entries_.push_back({descriptor, events, 0}); }
  std::size_t Size() const { return entries_.size(); }
  // Waits up to wait_ms; the positions (in order of Add) of the descriptors that are ready.
  const std::vector<std::size_t>& Wait(int wait_ms);
  // What the last Wait found for the descriptor at this position (0 when nothing).
  short Ready(std::size_t position) const { return entries_[position].revents; }

 private:
  std::vector<pollfd> entries_;
  std::vector<std::size_t> ready_;
};

}  // namespace net
