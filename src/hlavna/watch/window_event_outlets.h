// The window's traps and pushes on their way to the network outlets: the trap receiver and the
// push server are always given this fan-out, which hands each event to the outlets running
// when it comes. The receivers call it from their threads; the Watch page attaches and
// detaches outlets on the window's thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "komumikacna/events/event_sink.h"

class WindowEventOutlets final : public komumikacna::EventSink {
 public:
  // The window's one fan-out (one window a process).
  static std::shared_ptr<WindowEventOutlets> Shared();

  void Add(const komumikacna::TrapRecord& trap) override;
  void Add(const komumikacna::PushRecord& push) override;

  void Attach(komumikacna::EventSink& outlet);
  // Returns once no event is being handed to `outlet`: it may be destroyed then.
  void Detach(komumikacna::EventSink& outlet);

 private:
  // Held while an event is handed on: an outlet's Add only appends to its spool.
  std::mutex lock_;
  std::vector<komumikacna::EventSink*> outlets_;
};
