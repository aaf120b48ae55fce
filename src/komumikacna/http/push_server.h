// The HTTP push server: a worker that listens on every local IPv4 address and serves many
// connections at once from its one thread: it reads each controller's push, answers it, and
// shows it decoded and summarised; each push also goes to its owner's outlet.
#pragma once

#include <atomic>
#include <memory>
#include <stop_token>

#include "komumikacna/events/event_sink.h"

namespace komumikacna {

// Port the next server listens on; the Start action writes it before it starts the worker.
inline std::atomic<int> ServerPort{1080};

class TPostServerTH {
 public:
  // Takes ServerPort as it is now. Answered pushes also go to `outlet`, if any.
  explicit TPostServerTH(std::shared_ptr<EventSink> outlet = nullptr);
  TPostServerTH(const TPostServerTH&) = delete;
  TPostServerTH& operator=(const TPostServerTH&) = delete;
  // Posts HttpServerIdle, so the Start button comes back when the server is gone.
  ~TPostServerTH();

  void Execute(std::stop_token stop);

 private:
  int port_;
  std::shared_ptr<EventSink> outlet_;
};

}  // namespace komumikacna
