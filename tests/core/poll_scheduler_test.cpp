// The Watch's schedule with time passed in: turns every interval, rows added together spread
// over it, turns skipped while busy, catching up in phase after a sleep, pause and resume.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "komumikacna/watch/poll_scheduler.h"

namespace {

using komumikacna::watch::PollScheduler;
using komumikacna::watch::WatchCommands;
using Command = WatchCommands::Command;
using Kind = Command::Kind;
using std::chrono::milliseconds;

// Tests pass offsets from this fixed instant as the current time, so nothing waits for a real
// clock.
const PollScheduler::TimePoint kStart{std::chrono::hours(1)};

Command Add(std::uint32_t row, int interval_ms) { return {Kind::Add, row, {}, interval_ms}; }
Command Of(Kind kind, std::uint32_t row) { return {kind, row, {}, 0}; }

// "row@ms" for each turn due by `at_ms` after the start, "+skipped" when the row was busy.
std::vector<std::string> Due(PollScheduler& scheduler, int at_ms) {
  std::vector<std::string> turns;
  // Taking turns changes the schedule, so calls must go forward in time and a turn already
  // reported does not come back.
  for (const auto& turn : scheduler.TakeDue(kStart + milliseconds(at_ms))) {
    // The time shown is when the turn was due, not when it was taken: a turn due at 250 and
    // collected at 600 reads "2@250".
    const auto due = std::chrono::duration_cast<milliseconds>(turn.due - kStart).count();
    turns.push_back(std::to_string(turn.row) + "@" + std::to_string(due) +
                    (turn.skipped ? "+skipped" : ""));
  }
  return turns;
}

using Turns = std::vector<std::string>;

TEST(PollScheduler, RowsAddedTogetherAreSpreadOverTheirInterval) {
  PollScheduler scheduler;
  // Four rows of 1000 ms added in one call get first turns 1000 / 4 = 250 ms apart: 0, 250, 500
  // and 750.
  scheduler.Apply({Add(1, 1000), Add(2, 1000), Add(3, 1000), Add(4, 1000)}, kStart);
  EXPECT_EQ(Due(scheduler, 0), Turns{"1@0"});
  EXPECT_EQ(Due(scheduler, 600), (Turns{"2@250", "3@500"}));
  EXPECT_EQ(Due(scheduler, 1250), (Turns{"4@750", "1@1000", "2@1250"}));
  // Row 3 had its turn at 500, so it is due again at 1500, ahead of row 4 at 1750 and row 1 at
  // 2000.
  EXPECT_EQ(scheduler.NextDue(), kStart + milliseconds(1500));

  scheduler.Apply({Add(9, 400)}, kStart + milliseconds(1300));  // alone: at once
  EXPECT_EQ(Due(scheduler, 1300), Turns{"9@1300"});
}

TEST(PollScheduler, ABusyRowSkipsItsTurnsUntilItsPollEnds) {
  PollScheduler scheduler;
  scheduler.Apply({Add(1, 100)}, kStart);
  EXPECT_EQ(Due(scheduler, 0), Turns{"1@0"});
  scheduler.Started(1);
  // A skipped turn is still handed out, flagged, and moves the row on by its interval; otherwise
  // 100 would stay due and come back at 200.
  EXPECT_EQ(Due(scheduler, 100), Turns{"1@100+skipped"});
  EXPECT_EQ(Due(scheduler, 200), Turns{"1@200+skipped"});
  EXPECT_TRUE(scheduler.Ended(1));
  EXPECT_EQ(Due(scheduler, 300), Turns{"1@300"});  // on its schedule, not from the end
  EXPECT_FALSE(scheduler.Ended(7));                // no such row
}

TEST(PollScheduler, AfterASleepTheNextTurnIsAheadInPhase) {
  PollScheduler scheduler;
  scheduler.Apply({Add(1, 1000)}, kStart);
  EXPECT_EQ(Due(scheduler, 0), Turns{"1@0"});
  EXPECT_EQ(Due(scheduler, 10'300), Turns{"1@1000"});  // one late turn, not ten
  // The next turn is the first multiple of 1000 after 10'300, counted from the row's first turn,
  // and not 10'300 + 1000.
  EXPECT_EQ(scheduler.NextDue(), kStart + milliseconds(11'000));
  EXPECT_EQ(Due(scheduler, 10'999), Turns{});
  EXPECT_EQ(Due(scheduler, 11'000), Turns{"1@11000"});
}

TEST(PollScheduler, CommandsChangeTheSchedule) {
  const struct Case {
    const char* name;
    std::vector<Command> later;  // at 150 ms
    Turns due;                   // by 450 ms
  } cases[] = {
      {"unchanged", {}, {"1@200", "1@400"}},
      {"paused", {Of(Kind::Pause, 1)}, {}},
      {"paused and resumed: at once, then every interval",
       {Of(Kind::Pause, 1), Of(Kind::Resume, 1)},
       {"1@150", "1@350"}},
      {"resumed while running: unchanged", {Of(Kind::Resume, 1)}, {"1@200", "1@400"}},
      {"removed", {Of(Kind::Remove, 1)}, {}},
      {"added again: starts afresh with its new interval", {Add(1, 300)}, {"1@150", "1@450"}},
      {"unknown rows: nothing", {Of(Kind::Pause, 5), Of(Kind::Remove, 6)}, {"1@200", "1@400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollScheduler scheduler;
    scheduler.Apply({Add(1, 200)}, kStart);
    // Row 1 takes its first turn before the commands arrive, so an undisturbed row is next due at
    // 200.
    EXPECT_EQ(Due(scheduler, 0), Turns{"1@0"});
    scheduler.Apply(c.later, kStart + milliseconds(150));
    Turns due;
    // Several steps up to 450 let a row come due more than once. Resumed at 150 with an interval
    // of 200, it runs at 150 and 350, and 550 lies beyond the last step.
    for (const int at : {150, 200, 300, 400, 450}) {
      for (const std::string& turn : Due(scheduler, at)) due.push_back(turn);
    }
    EXPECT_EQ(due, c.due);
  }
}

}  // namespace
