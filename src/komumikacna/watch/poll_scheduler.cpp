#include "komumikacna/watch/poll_scheduler.h"

#include <algorithm>

namespace komumikacna::watch {

void PollScheduler::Apply(const std::vector<WatchCommands::Command>& commands, TimePoint now) {
  using Kind = WatchCommands::Command::Kind;
  const auto adds = std::count_if(commands.begin(), commands.end(),
                                  [](const auto& c) { return c.kind == Kind::Add; });
  std::int64_t added = 0;
  for (const auto& command : commands) {
    if (command.kind == Kind::Remove) {
      rows_.erase(command.row);
      continue;
    }
    if (command.kind == Kind::Add) {
      Row& row = rows_[command.row];
      row.interval = std::chrono::milliseconds(command.interval_ms);
      row.paused = false;
      // Four rows added at 1000 ms start 0, 250, 500 and 750 ms after now.
      Schedule(command.row, row, now + row.interval * added++ / adds);
      continue;
    }
    const auto found = rows_.find(command.row);
    if (found == rows_.end()) continue;
    Row& row = found->second;
    const bool pause = command.kind == Kind::Pause;
    // A repeated resume must not restart the row's schedule.
    if (row.paused == pause) continue;
    row.paused = pause;
    if (pause) {
      ++row.generation;
    } else {
      Schedule(command.row, row, now);
    }
  }
}

void PollScheduler::Schedule(std::uint32_t id, Row& row, TimePoint first) {
  ++row.generation;
  schedule_.push({first, id, row.generation});
}

const std::vector<PollScheduler::Turn>& PollScheduler::TakeDue(TimePoint now) {
  due_.clear();
  while (!schedule_.empty() && schedule_.top().when <= now) {
    const Due due = schedule_.top();
    schedule_.pop();
    const auto found = rows_.find(due.row);
    if (found == rows_.end() || found->second.generation != due.generation) continue;
    const Row& row = found->second;
    due_.push_back({due.row, due.when, row.busy});
    auto next = due.when + row.interval;
    if (next <= now) {  // far behind (the machine slept): the next turn in phase, ahead
      next += (now - next) / row.interval * row.interval + row.interval;
    }
    schedule_.push({next, due.row, due.generation});
  }
  return due_;
}

void PollScheduler::Started(std::uint32_t row) {
  if (const auto found = rows_.find(row); found != rows_.end()) found->second.busy = true;
}

bool PollScheduler::Ended(std::uint32_t row) {
  const auto found = rows_.find(row);
  if (found == rows_.end()) return false;
  found->second.busy = false;
  return true;
}

std::optional<PollScheduler::TimePoint> PollScheduler::NextDue() const {
  if (schedule_.empty()) return std::nullopt;
  // This may be a stale entry's time, and TakeDue may then return no turns.
  return schedule_.top().when;
}

}  // namespace komumikacna::watch
