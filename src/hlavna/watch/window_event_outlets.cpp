#include "hlavna/watch/window_event_outlets.h"

#include <algorithm>

using komumikacna::EventSink;

std::shared_ptr<WindowEventOutlets> WindowEventOutlets::Shared() {
  static const auto shared = std::make_shared<WindowEventOutlets>();
  return shared;
}

void WindowEventOutlets::Add(const komumikacna::TrapRecord& trap) {
  std::lock_guard guard(lock_);
  for (EventSink* outlet : outlets_) outlet->Add(trap);
}

void WindowEventOutlets::Add(const komumikacna::PushRecord& push) {
  std::lock_guard guard(lock_);
  for (EventSink* outlet : outlets_) outlet->Add(push);
}

void WindowEventOutlets::Attach(EventSink& outlet) {
  std::lock_guard guard(lock_);
  if (std::find(outlets_.begin(), outlets_.end(), &outlet) == outlets_.end()) {
    outlets_.push_back(&outlet);
  }
}

void WindowEventOutlets::Detach(EventSink& outlet) {
  std::lock_guard guard(lock_);
  std::erase(outlets_, &outlet);
}
