// Helpers for tests of the core: a sink that records what workers post to the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "komumikacna/workers/ui_channel.h"

namespace testing_support {

struct Notification {
  komumikacna::NotifyCode code;
  std::string text;
  komumikacna::Payload payload;
};

// Installs itself as the window's sink for its lifetime and records every post in order.
class RecordingSink : public komumikacna::UiSink {
 public:
  RecordingSink();
  ~RecordingSink() override;
  void Deliver(komumikacna::NotifyCode code, std::string text,
               komumikacna::Payload payload) override;

  std::vector<Notification> All() const;
  std::vector<std::string> Texts(komumikacna::NotifyCode code) const;
  // Waits (bounded) until a post satisfies `match`; true when one did.
  bool WaitFor(const std::function<bool(const Notification&)>& match,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool WaitForCode(komumikacna::NotifyCode code, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  void Clear();

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Notification> posts_;
};

}  // namespace testing_support
