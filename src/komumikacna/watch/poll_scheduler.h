// When each watched row polls: every interval from its first turn, a turn skipped while the
// row's last poll is not done, rows added together spread over their interval, and after the
// machine slept the next turn ahead in phase rather than all the missed ones at once. Reads no
// clock: the time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <queue>
#include <unordered_map>
#include <vector>

#include "komumikacna/watch/watch_poller.h"

namespace komumikacna::watch {

class PollScheduler {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Turn {
    std::uint32_t row;
    TimePoint due;
    bool skipped;  // the row's last poll is still under way
  };

  // Rows added in one batch start spread over their interval, so that their polls do not all
  // fall due at once; a row added alone polls at once. A paused row has no turns; resumed, it
  // polls at once.
  void Apply(const std::vector<WatchCommands::Command>& commands, TimePoint now);

  // The turns due by `now`, in the order they fell due, valid until the next call. Each row's
  // next turn follows the schedule, whenever this one's poll ends.
  const std::vector<Turn>& TakeDue(TimePoint now);
  // A row's poll started by its turn has ended; false when the row is gone.
  bool Ended(std::uint32_t row);
  void Started(std::uint32_t row);

  std::optional<TimePoint> NextDue() const;

 private:
  struct Row {
    std::chrono::milliseconds interval{1000};
    std::uint64_t generation = 0;  // schedule entries of older generations are stale
    bool paused = false;
    bool busy = false;
  };
  struct Due {
    TimePoint when;
    std::uint32_t row;
    std::uint64_t generation;
    bool operator>(const Due& other) const { return when > other.when; }
  };

  void Schedule(std::uint32_t id, Row& row, TimePoint first);

  std::unordered_map<std::uint32_t, Row> rows_;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> schedule_;
  std::vector<Turn> due_;  // kept between calls: the loop asks on every pass
};

}  // namespace komumikacna::watch
