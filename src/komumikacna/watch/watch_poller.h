// The Watch's poller: one worker thread that polls every watched Modbus and SNMP row on its
// own schedule, over non-blocking sockets waited on together, and hands the samples to the
// outlet its owner gives it, in batches.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "komumikacna/watch/device_slots.h"  // the connection budget it keeps to
#include "komumikacna/watch/poll_clock.h"
#include "komumikacna/watch/sample_sink.h"
#include "komumikacna/watch/watch_request.h"

namespace komumikacna::watch {

// A batch is flushed to the outlet at most this long after its first sample.
inline constexpr int kBatchMs = 25;
inline constexpr int kMinIntervalMs = 100;
inline constexpr int kMaxIntervalMs = 3'600'000;

// How long a poll may take: two intervals, within 1 s and 5 s. A poll that outlasts its
// interval makes its row skip the turns that come meanwhile.
int PollTimeoutMs(int interval_ms);

// What the window tells the poller; any thread may add, the poller takes them.
class WatchCommands {
 public:
  struct Command {
    enum class Kind { Add, Remove, Pause, Resume } kind;
    std::uint32_t row = 0;
    WatchRequest request;
    int interval_ms = 1000;
  };

  WatchCommands();
  ~WatchCommands();
  WatchCommands(const WatchCommands&) = delete;
  WatchCommands& operator=(const WatchCommands&) = delete;

  // Adds a row, or replaces the one with the same number (its schedule starts again).
  void Add(std::uint32_t row, WatchRequest request, int interval_ms);
  void Remove(std::uint32_t row);
  void SetPaused(std::uint32_t row, bool paused);

  std::vector<Command> Take();
  // Readable while commands wait: the poller waits on it beside its sockets.
  int WakeDescriptor() const { return wake_fd_; }

 private:
  void Push(Command command);

  std::mutex lock_;
  std::vector<Command> commands_;
  int wake_fd_ = -1;
};

struct PollerOptions {
  int max_overall = kMaxOverall;  // connections and SNMP requests under way in all
};

// The worker (worker.h): StartWorker<TWatchPollerTH>(commands, outlet[, options]). Calls the
// outlet on its own thread; posts WatchPollerIdle from its destructor. Its time comes from `clock`.
class TWatchPollerTH {
 public:
  TWatchPollerTH(std::shared_ptr<WatchCommands> commands, std::shared_ptr<SampleSink> outlet,
                 std::shared_ptr<const PollClock> clock = std::make_shared<SystemPollClock>());
  TWatchPollerTH(std::shared_ptr<WatchCommands> commands, std::shared_ptr<SampleSink> outlet,
                 PollerOptions options,
                 std::shared_ptr<const PollClock> clock = std::make_shared<SystemPollClock>());
  ~TWatchPollerTH();
  TWatchPollerTH(const TWatchPollerTH&) = delete;
  TWatchPollerTH& operator=(const TWatchPollerTH&) = delete;

  void Execute(std::stop_token stop);

 private:
  std::shared_ptr<WatchCommands> commands_;
  std::shared_ptr<SampleSink> outlet_;
  std::shared_ptr<const PollClock> clock_;
  PollerOptions options_;
};

}  // namespace komumikacna::watch
