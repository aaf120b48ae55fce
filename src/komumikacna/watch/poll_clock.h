// The poller's clocks, given to it so that a test can drive it with time of its own.
#pragma once

#include <chrono>
#include <cstdint>

namespace komumikacna::watch {

class PollClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~PollClock() = default;
  // For schedules, deadlines and lateness.
  virtual TimePoint Now() const = 0;
  // A sample's time: milliseconds since the Unix epoch.
  virtual std::int64_t WallMs() const = 0;
};

// The machine's steady and wall clocks.
class SystemPollClock final : public PollClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t WallMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace komumikacna::watch
