// Waiting on many sockets from one thread: each protocol serves every controller from one
// thread, so it waits on all their sockets at once.
#pragma once

#include <poll.h>

#include <utility>
#include <vector>

#include "komumikacna/socket.h"

namespace sim {

// A socket of the project's socket layer whose descriptor can join a PollSet.
template <class SocketType>
class Pollable : public SocketType {
 public:
  Pollable() = default;
  explicit Pollable(SocketType&& socket) : SocketType(std::move(socket)) {}
  int Fd() const { return this->fd_; }
};

class PollSet {
 public:
  void Clear() { entries_.clear(); }
  void Add(int fd) { entries_.push_back({fd, POLLIN, 0}); }
  // Waits up to wait_ms; the positions (in order of Add) of the descriptors that are ready.
  const std::vector<std::size_t>& Wait(int wait_ms);

 private:
  std::vector<pollfd> entries_;
  std::vector<std::size_t> ready_;
};

}  // namespace sim
