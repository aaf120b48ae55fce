#include "komumikacna/watch/watch_poller.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "komumikacna/watch/exchange_table.h"
#include "komumikacna/watch/modbus_exchange.h"
#include "komumikacna/watch/poll_exchange.h"
#include "komumikacna/watch/poll_scheduler.h"
#include "komumikacna/watch/sample.h"
#include "komumikacna/watch/snmp_exchange.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/host_resolver.h"
#include "net/poll_set.h"

namespace komumikacna::watch {

// Twice the interval, within 1 to 5 seconds: 100 gives 1000, 1500 gives 3000 and 60000 gives 5000.
int PollTimeoutMs(int interval_ms) { return std::clamp(interval_ms * 2, 1000, 5000); }

// ---- commands ----------------------------------------------------------------------

WatchCommands::WatchCommands() : wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WatchCommands::~WatchCommands() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void WatchCommands::Add(std::uint32_t row, WatchRequest request, int interval_ms) {
  Push({Command::Kind::Add, row, std::move(request),
        std::clamp(interval_ms, kMinIntervalMs, kMaxIntervalMs)});
}

void WatchCommands::Remove(std::uint32_t row) { Push({Command::Kind::Remove, row, {}, 0}); }

void WatchCommands::SetPaused(std::uint32_t row, bool paused) {
  Push({paused ? Command::Kind::Pause : Command::Kind::Resume, row, {}, 0});
}

void WatchCommands::Push(Command command) {
  {
    std::lock_guard guard(lock_);
    commands_.push_back(std::move(command));
  }
  // The wake follows the queueing, so a loop that wakes finds the command there. The eventfd adds
  // up the writes, and several pushes may cost a single wake.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

std::vector<WatchCommands::Command> WatchCommands::Take() {
  std::uint64_t count = 0;
  // The counter is reset before the queue is taken. The other way round, a push in between would
  // lose its wake and its command would lie there until something else woke the loop; this way the
  // worst case is one wake with nothing to do.
  [[maybe_unused]] const auto got = read(wake_fd_, &count, sizeof count);
  std::lock_guard guard(lock_);
  return std::exchange(commands_, {});
}

// ---- the poller --------------------------------------------------------------------

namespace {

// A kept connection unused this long is closed: devices drop idle clients after a while, and
// a row that polls this seldom loses little by connecting again.
constexpr std::chrono::seconds kIdleLimit{30};

using DeviceId = DeviceSlots::DeviceId;
using std::chrono::milliseconds;

std::int32_t LateUs(PollTime due, PollTime now) {
  const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - due).count();
  // Lateness stops at the largest 32-bit value, about 35 minutes in microseconds, instead of
  // wrapping to a negative number.
  return static_cast<std::int32_t>(std::min<std::int64_t>(late, INT32_MAX));
}

struct Row {
  WatchRequest request;
  DeviceId device = 0;
  int timeout_ms = 1000;
};

// A due row waiting in its device's queue for a slot.
struct Waiting {
  std::uint32_t row;
  PollTime due;
};

// The event loop: takes the window's commands, starts the rows' due polls within the
// connection budget, waits on every exchange's socket at once and batches the samples.
class PollEngine final : public PollEnds {
 public:
  PollEngine(WatchCommands& commands, SampleSink& outlet, const PollClock& clock,
             const PollerOptions& options)
      : commands_(commands), outlet_(outlet), clock_(clock), slots_(options.max_overall) {
    auto snmp = std::make_unique<SnmpExchange>(*this);
    snmp_ = snmp.get();
    exchanges_.Add(std::move(snmp));
  }

  void Run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      ApplyCommands(commands_.Take());
      now_ = clock_.Now();
      Expire(now_);
      slots_.CloseIdleSince(now_ - kIdleLimit);
      TakeDueRows(now_);
      StartWaiting();
      Wait(WaitMs(clock_.Now()));
      FlushBatch(false);
    }
    FlushBatch(true);
  }

  // ---- the one way a poll ends ----
  const WatchRequest* CurrentRequest(std::uint32_t row) const override {
    // Null once the row is removed, which can happen while its poll is under way. The pointer is
    // good only until the row is erased, so it should not be kept across turns.
    const auto found = rows_.find(row);
    return found == rows_.end() ? nullptr : &found->second.request;
  }

  void End(const PollTicket& ticket, const PollOutcome& outcome) override {
    // The slot is released by the ticket's device, not the row's: the row may be gone, or added
    // anew with another host, by the time its poll ends.
    slots_.Release(ticket.device);
    Finish(ticket.row, ticket.late_us, outcome);
  }

  void EndKeeping(const PollTicket& ticket, const PollOutcome& outcome, std::uint16_t port,
                  net::TcpClient connection) override {
    slots_.PutIdle(ticket.device, port, std::move(connection), now_);
    Finish(ticket.row, ticket.late_us, outcome);
  }

 private:
  // ---- rows ----
  void ApplyCommands(std::vector<WatchCommands::Command> commands) {
    if (commands.empty()) return;
    // The scheduler must see the commands first, as the loop below moves the requests out of them.
    // Pause and resume concern the scheduler alone.
    scheduler_.Apply(commands, clock_.Now());
    for (auto& command : commands) {
      if (command.kind == WatchCommands::Command::Kind::Remove) {
        rows_.erase(command.row);
      } else if (command.kind == WatchCommands::Command::Kind::Add) {
        Row& row = rows_[command.row];
        row.device = slots_.Intern(command.request.host);
        row.request = std::move(command.request);
        row.timeout_ms = PollTimeoutMs(command.interval_ms);
      }
    }
  }

  // Each due row polls now, or skips its turn (counted) while its previous poll is not done.
  void TakeDueRows(PollTime now) {
    for (const PollScheduler::Turn& turn : scheduler_.TakeDue(now)) {
      const Row& row = rows_.at(turn.row);
      if (turn.skipped) {
        // A skipped turn still gives a sample, with zero lateness and value, so that the outlet
        // can count it.
        Report({turn.row, SampleStatus::Skipped, clock_.WallMs(), 0, 0, {}});
      } else if (row.request.kind != SourceKind::Push) {
        // The row counts as started from here on, even while it only queues for a slot, so it
        // cannot be queued a second time at its next turn.
        scheduler_.Started(turn.row);
        Enqueue(row.device, {turn.row, turn.due});
      }
    }
  }

  // ---- starting polls within the connection budget ----
  void Enqueue(DeviceId device, Waiting waiting) {
    if (waiting_.size() <= device) waiting_.resize(device + 1);
    // A device is listed when its queue goes from empty to filled, which keeps it in the list once
    // however many rows wait.
    if (waiting_[device].empty()) devices_waiting_.push_back(device);
    waiting_[device].push_back(waiting);
  }

  // Each device with rows waiting starts as many as its slots allow, in the order they fell due.
  void StartWaiting() {
    std::erase_if(devices_waiting_, [&](DeviceId device) {
      std::deque<Waiting>& queue = waiting_[device];
      while (!queue.empty()) {
        const Waiting waiting = queue.front();
        const auto found = rows_.find(waiting.row);
        // The first row that cannot start holds back those behind it, which keeps their order; the
        // device stays listed for the next turn. Rows removed while they waited are dropped
        // without a sample.
        if (found != rows_.end() && !Start(waiting, found->second)) return false;
        queue.pop_front();
      }
      return true;
    });
  }

  // False when the row's device has no slot now, or its name is still being looked up.
  bool Start(const Waiting& waiting, const Row& row) {
    const net::HostResolver::Answer address = resolver_.Lookup(row.request.host);
    if (address.state == net::HostResolver::State::Pending) return false;
    // The clock is read again here, so the lateness includes the time spent queueing, while the
    // timeout runs in full from the actual start.
    const PollTime now = clock_.Now();
    const PollTicket ticket{waiting.row, row.device, LateUs(waiting.due, now), row.timeout_ms,
                            now + milliseconds(row.timeout_ms)};
    if (address.state == net::HostResolver::State::Failed) {
      // No slot has been reserved yet, so this goes to Finish directly; End would release one that
      // was not taken.
      Finish(ticket.row, ticket.late_us, PollOutcome::Error(address.error));
      return true;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(row.request.port);
    remote.sin_addr = address.address;
    if (row.request.kind == SourceKind::Modbus) {
      std::optional<net::TcpClient> kept = slots_.TakeIdle(row.device, row.request.port);
      // A kept connection is used without a new reservation. Without either, the row stays queued.
      if (!kept && !slots_.Reserve(row.device)) return false;
      auto exchange =
          std::make_unique<ModbusExchange>(*this, ticket, row.request, ++transaction_, remote);
      // An exchange whose Start returns false is not put in the table and is destroyed at the end
      // of this block.
      if (exchange->Start(std::move(kept))) exchanges_.Add(std::move(exchange));
      return true;
    }
    // SNMP polls share one socket but still take a slot each, so the device's limit holds for them
    // too.
    if (!slots_.Reserve(row.device)) return false;
    snmp_->Start(ticket, row.request, remote, now);
    return true;
  }

  // ---- waiting ----
  int WaitMs(PollTime now) const {
    PollTime until = now + milliseconds(kBatchMs);
    if (const auto due = scheduler_.NextDue()) until = std::min(until, *due);
    exchanges_.ForEach([&until](int, const PollExchange& exchange) {
      if (const auto deadline = exchange.Deadline()) until = std::min(until, *deadline);
    });
    // Rounded up, since 0.3 ms rounded down to 0 would make the loop spin until the moment came. A
    // time already past gives 0, and the upper bound lets an open batch be flushed in time.
    const auto left = std::chrono::ceil<milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, kBatchMs));
  }

  void Wait(int wait_ms) {
    poll_.Clear();
    waited_.clear();
    const auto add = [this](int descriptor, short events) {
      poll_.Add(descriptor, events);
      waited_.push_back(descriptor);
    };
    add(commands_.WakeDescriptor(), POLLIN);  // its commands are taken at the loop's top
    add(resolver_.WakeDescriptor(), POLLIN);
    exchanges_.ForEach(
        [&add](int descriptor, const PollExchange& exchange) { add(descriptor, exchange.Events()); });
    const std::vector<std::size_t>& ready = poll_.Wait(wait_ms);
    now_ = clock_.Now();  // once for all that is ready: a fleet wakes many at a time
    for (const std::size_t position : ready) {
      const int descriptor = waited_[position];
      if (descriptor == resolver_.WakeDescriptor()) {
        resolver_.TakeWake();  // the rows waiting for it start next turn
        continue;
      }
      PollExchange* exchange = exchanges_.Find(descriptor);
      if (exchange == nullptr) continue;
      if (exchange->Ready(poll_.Ready(position), now_)) {
        exchanges_.Remove(descriptor);
      } else if (exchange->Descriptor() != descriptor) {  // connected anew
        exchanges_.Moved(descriptor);
      }
    }
  }

  void Expire(PollTime now) {
    exchanges_.RemoveIf([now](PollExchange& exchange) {
      const auto deadline = exchange.Deadline();
      // The exchange decides whether it leaves the table: the SNMP one ends its overdue polls and
      // stays.
      return deadline && *deadline <= now && exchange.Expire(now);
    });
  }

  // ---- results ----
  void Finish(std::uint32_t row, std::int32_t late_us, const PollOutcome& outcome) {
    // When the scheduler does not accept the end, the outcome is dropped without a sample; End has
    // already given the slot back by then.
    if (!scheduler_.Ended(row)) return;
    Report({row, outcome.ok ? SampleStatus::Value : SampleStatus::Failed, clock_.WallMs(), late_us,
            outcome.value, outcome.error});
  }

  void Report(const Sample& sample) {
    // The batch's age counts from its first sample, so a steady stream of later ones cannot put
    // off the flush.
    if (!batch_open_) batch_started_ = clock_.Now();
    batch_open_ = true;
    outlet_.Add(sample);
  }

  void FlushBatch(bool now) {
    if (!batch_open_) return;
    if (!now && clock_.Now() - batch_started_ < milliseconds(kBatchMs)) return;
    batch_open_ = false;
    outlet_.Flush();
  }

  WatchCommands& commands_;
  SampleSink& outlet_;
  const PollClock& clock_;
  std::unordered_map<std::uint32_t, Row> rows_;
  PollScheduler scheduler_;
  DeviceSlots slots_;
  net::HostResolver resolver_;
  std::vector<std::deque<Waiting>> waiting_;  // by device
  std::vector<DeviceId> devices_waiting_;     // the devices whose queue is not empty
  ExchangeTable exchanges_;
  SnmpExchange* snmp_ = nullptr;  // among exchanges_, for good
  std::uint16_t transaction_ = 0;
  net::PollSet poll_;
  std::vector<int> waited_;  // the descriptors added to poll_, in its order
  PollTime now_;  // the loop's time, read at the top of each pass and when a wait returns
  bool batch_open_ = false;
  PollTime batch_started_;
};

}  // namespace

TWatchPollerTH::TWatchPollerTH(std::shared_ptr<WatchCommands> commands,
                               std::shared_ptr<SampleSink> outlet,
                               std::shared_ptr<const PollClock> clock)
    : TWatchPollerTH(std::move(commands), std::move(outlet), PollerOptions{}, std::move(clock)) {}

TWatchPollerTH::TWatchPollerTH(std::shared_ptr<WatchCommands> commands,
                               std::shared_ptr<SampleSink> outlet, PollerOptions options,
                               std::shared_ptr<const PollClock> clock)
    : commands_(std::move(commands)),
      outlet_(std::move(outlet)),
      clock_(std::move(clock)),
      options_(options) {}

TWatchPollerTH::~TWatchPollerTH() { PostUiCode(NotifyCode::WatchPollerIdle); }

void TWatchPollerTH::Execute(std::stop_token stop) {
  PollEngine engine(*commands_, *outlet_, *clock_, options_);
  engine.Run(stop);
}

}  // namespace komumikacna::watch
