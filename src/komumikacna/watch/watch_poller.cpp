#include "komumikacna/watch/watch_poller.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

#include "komumikacna/modbus/modbus.h"
#include "net/clock.h"
#include "net/host_resolver.h"
#include "net/poll_set.h"
#include "net/socket.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/watch/modbus_poll.h"
#include "komumikacna/watch/sample.h"
#include "komumikacna/watch/snmp_poll.h"
#include "komumikacna/workers/ui_channel.h"
#include "snmp/snmp_session.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_outgoing.h"
#include "snmp/usm_users.h"

namespace komumikacna::watch {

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
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(wake_fd_, &one, sizeof one);
}

std::vector<WatchCommands::Command> WatchCommands::Take() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = read(wake_fd_, &count, sizeof count);
  std::lock_guard guard(lock_);
  return std::exchange(commands_, {});
}

// ---- the poller --------------------------------------------------------------------

namespace {

constexpr std::size_t kModbusAduMax = 260;
// A kept connection unused this long is closed: devices drop idle clients after a while, and
// a row that polls this seldom loses little by connecting again.
constexpr std::chrono::seconds kIdleLimit{30};

using Clock = std::chrono::steady_clock;
using DeviceId = DeviceSlots::DeviceId;
using std::chrono::milliseconds;

std::int64_t WallMs() {
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int32_t LateUs(Clock::time_point due, Clock::time_point now) {
  const auto late = std::chrono::duration_cast<std::chrono::microseconds>(now - due).count();
  return static_cast<std::int32_t>(std::min<std::int64_t>(late, INT32_MAX));
}

struct Row {
  WatchRequest request;
  DeviceId device = 0;
  milliseconds interval{1000};
  std::uint64_t generation = 0;  // schedule entries of older generations are stale
  bool paused = false;
  bool busy = false;  // a poll waits for a slot or is under way
};

struct Due {
  Clock::time_point when;
  std::uint32_t row;
  std::uint64_t generation;
  bool operator>(const Due& other) const { return when > other.when; }
};

// A due row waiting in its device's queue for a slot.
struct Waiting {
  std::uint32_t row;
  Clock::time_point due;
};

// One Modbus read under way on its own connection.
struct ModbusExchange {
  std::uint32_t row = 0;
  DeviceId device = 0;
  std::uint16_t port = 0;
  sockaddr_in remote{};
  std::int32_t late_us = 0;
  net::TcpClient socket;
  bool connecting = false;
  bool reused = false;  // the connection served an earlier read
  std::uint16_t transaction = 0;
  std::string out;
  std::size_t sent = 0;
  std::string in;
  Clock::time_point deadline;
};

struct SnmpPending {
  std::uint32_t row = 0;
  DeviceId device = 0;
  sockaddr_in remote{};
  std::int32_t late_us = 0;
  Clock::time_point deadline;
  bool v3 = false;
  bool discovery = false;      // SNMPv3: asks the agent's engine before the Get
  bool authenticated = false;  // SNMPv3: sent with authentication, so must its answer be
};

class PollEngine {
 public:
  PollEngine(WatchCommands& commands, SampleSink& outlet) : commands_(commands), outlet_(outlet) {
    if (snmp_socket_.Bind("0.0.0.0", "0")) snmp_socket_.SetNonBlocking();
    std::random_device random;
    salt_ = (static_cast<std::uint64_t>(random()) << 32) | random();
  }

  void Run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      ApplyCommands(commands_.Take());
      const auto now = Clock::now();
      ExpireDeadlines(now);
      slots_.CloseIdleSince(now - kIdleLimit);
      TakeDueRows(now);
      StartWaiting();
      Wait(WaitMs(Clock::now()));
      FlushBatch(false);
    }
    FlushBatch(true);
  }

 private:
  // ---- rows and schedules ----
  // Rows added together (a whole fleet at once) start spread over their interval, so their
  // polls do not all fall due at the same moment; a row added alone polls at once.
  void ApplyCommands(std::vector<WatchCommands::Command> commands) {
    using Kind = WatchCommands::Command::Kind;
    const auto adds = std::count_if(commands.begin(), commands.end(),
                                    [](const auto& c) { return c.kind == Kind::Add; });
    std::int64_t added = 0;
    for (auto& command : commands) {
      if (command.kind == Kind::Remove) {
        rows_.erase(command.row);
        continue;
      }
      if (command.kind == Kind::Add) {
        Row& row = rows_[command.row];
        row.request = std::move(command.request);
        row.device = slots_.Intern(row.request.host);
        row.interval = milliseconds(command.interval_ms);
        row.paused = false;
        Schedule(command.row, row, Clock::now() + row.interval * added++ / adds);
        continue;
      }
      const auto found = rows_.find(command.row);
      if (found == rows_.end()) continue;
      Row& row = found->second;
      const bool pause = command.kind == Kind::Pause;
      if (row.paused == pause) continue;
      row.paused = pause;
      if (pause) {
        ++row.generation;
      } else {
        Schedule(command.row, row, Clock::now());
      }
    }
  }

  void Schedule(std::uint32_t id, Row& row, Clock::time_point first) {
    ++row.generation;
    schedule_.push({first, id, row.generation});
  }

  // Each due row polls now, or skips its turn (counted) while its previous poll is not done.
  // The next turn follows the schedule, whenever this one's answer comes.
  void TakeDueRows(Clock::time_point now) {
    const std::int64_t now_ms = WallMs();
    while (!schedule_.empty() && schedule_.top().when <= now) {
      Due due = schedule_.top();
      schedule_.pop();
      const auto found = rows_.find(due.row);
      if (found == rows_.end() || found->second.generation != due.generation) continue;
      Row& row = found->second;
      if (row.busy) {
        Report({due.row, SampleStatus::Skipped, now_ms, 0, 0, {}});
      } else if (row.request.kind != SourceKind::Push) {
        row.busy = true;
        Enqueue(row.device, {due.row, due.when});
      }
      auto next = due.when + row.interval;
      if (next <= now) {  // far behind (the machine slept): the next turn in phase, ahead
        next += (now - next) / row.interval * row.interval + row.interval;
      }
      schedule_.push({next, due.row, due.generation});
    }
  }

  // ---- starting polls within the connection budget ----
  void Enqueue(DeviceId device, Waiting waiting) {
    if (waiting_.size() <= device) waiting_.resize(device + 1);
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
    if (address.state == net::HostResolver::State::Failed) {
      Finish(waiting.row, LateUs(waiting.due, Clock::now()), PollOutcome::Error(address.error));
      return true;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(row.request.port);
    remote.sin_addr = address.address;
    if (row.request.kind == SourceKind::Modbus) {
      if (auto idle = slots_.TakeIdle(row.device, row.request.port)) {
        StartModbus(waiting, row, remote, std::move(*idle));
        return true;
      }
      if (!slots_.Reserve(row.device)) return false;
      StartModbus(waiting, row, remote, std::nullopt);
      return true;
    }
    if (!slots_.Reserve(row.device)) return false;
    SnmpPending pending{waiting.row, row.device, remote, LateUs(waiting.due, Clock::now()),
                        Clock::now() + milliseconds(PollTimeoutMs(Ms(row.interval)))};
    SendSnmp(pending, row.request);
    return true;
  }

  static int Ms(milliseconds interval) { return static_cast<int>(interval.count()); }

  // ---- Modbus ----
  // On a kept connection the request goes out at once; a new one sends once connected.
  void StartModbus(const Waiting& waiting, const Row& row, const sockaddr_in& remote,
                   std::optional<net::TcpClient> kept) {
    ModbusExchange exchange;
    exchange.row = waiting.row;
    exchange.device = row.device;
    exchange.port = row.request.port;
    exchange.remote = remote;
    exchange.late_us = LateUs(waiting.due, Clock::now());
    exchange.transaction = ++transaction_;
    exchange.out = ModbusPollFrame(exchange.transaction, row.request);
    exchange.deadline = Clock::now() + milliseconds(PollTimeoutMs(Ms(row.interval)));
    if (kept) {
      exchange.socket = std::move(*kept);
      exchange.reused = true;
      if (Progress(exchange, POLLOUT)) return;
    } else if (!Connect(exchange)) {
      const std::string why = exchange.socket.LastErrorText();
      slots_.Release(exchange.device);
      Finish(exchange.row, exchange.late_us, PollOutcome::Error(why));
      return;
    }
    modbus_.push_back(std::move(exchange));
  }

  static bool Connect(ModbusExchange& exchange) {
    exchange.connecting = true;
    exchange.reused = false;
    exchange.sent = 0;
    return exchange.socket.StartConnect(exchange.remote);
  }

  // Progress of one exchange whose socket is ready; true when it has ended.
  bool Progress(ModbusExchange& exchange, short ready) {
    if (exchange.connecting) {
      if (!exchange.socket.ConnectOutcome()) return EndModbus(exchange, false);
      exchange.connecting = false;
    }
    if (exchange.sent < exchange.out.size() && (ready & POLLOUT) != 0) {
      std::string_view rest = std::string_view(exchange.out).substr(exchange.sent);
      if (!exchange.socket.SendAvailable(rest)) return EndModbus(exchange, false);
      exchange.sent = exchange.out.size() - rest.size();
    }
    if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // A reply is at most an ADU long: a receive sized for it does not clear 64 KiB each time.
      if (!exchange.socket.ReceiveNow(exchange.in, kModbusAduMax) &&
          exchange.socket.LastError() != net::kErrTimeout) {
        return EndModbus(exchange, false);
      }
      const std::size_t whole = ModbusFrameLength(exchange.in);
      if (whole != 0 && exchange.in.size() >= whole) return EndModbus(exchange, true);
    }
    return false;
  }

  bool EndModbus(ModbusExchange& exchange, bool replied) {
    const auto found = rows_.find(exchange.row);
    if (!replied && exchange.reused && exchange.in.empty() && found != rows_.end()) {
      // The peer closed a connection kept from an earlier read: once more on a new one.
      exchange.socket.Close();
      if (Connect(exchange)) return false;
    }
    if (!replied || found == rows_.end()) {
      const std::string why = exchange.socket.LastErrorText();
      exchange.socket.Close();
      slots_.Release(exchange.device);
      Finish(exchange.row, exchange.late_us,
             PollOutcome::Error(why.empty() ? "connection failed" : why));
      return true;
    }
    const std::size_t whole = ModbusFrameLength(exchange.in);
    Finish(exchange.row, exchange.late_us,
           ParseModbusPollReply(std::string_view(exchange.in).substr(0, whole),
                                exchange.transaction, found->second.request));
    if (exchange.in.size() == whole) {
      slots_.PutIdle(exchange.device, exchange.port, std::move(exchange.socket), Clock::now());
    } else {  // more than one reply: the stream cannot be trusted
      exchange.socket.Close();
      slots_.Release(exchange.device);
    }
    return true;
  }

  // ---- SNMP ----
  // The row's next datagram: its Get, or under SNMPv3 first the discovery of the agent's
  // engine; both hold the row's one slot.
  void SendSnmp(SnmpPending pending, const WatchRequest& request) {
    const std::int32_t request_id = NextSnmpId();
    std::string failure = "SNMP version not supported by the watch";
    std::optional<std::string> datagram;
    if (request.snmp.version == snmp::kVersion3) {
      pending.v3 = true;
      datagram = SnmpV3Datagram(request_id, request, pending, failure);
    } else {
      datagram = SnmpPollDatagram(request_id, request);
    }
    if (!datagram) {
      slots_.Release(pending.device);
      Finish(pending.row, pending.late_us, PollOutcome::Error(failure));
      return;
    }
    if (!snmp_socket_.SendTo(*datagram, pending.remote)) {
      slots_.Release(pending.device);
      Finish(pending.row, pending.late_us, PollOutcome::Error(snmp_socket_.LastErrorText()));
      return;
    }
    snmp_[request_id] = std::move(pending);
  }

  static std::string EngineKey(const WatchRequest& request) {
    return request.host + ":" + std::to_string(request.port) + " " + request.snmp.user;
  }

  static std::string UserText(const WatchRequest& request) {
    return "SNMPv3 user \"" + request.snmp.user + "\"";
  }

  // The discovery while the agent's engine is unknown, else the Get at the user's level.
  // Nothing, and why in `failure`, for a user this run does not have.
  std::optional<std::string> SnmpV3Datagram(std::int32_t request_id, const WatchRequest& request,
                                            SnmpPending& pending, std::string& failure) {
    const std::optional<snmp::UsmUser> user = snmp::SnmpV3Users().Find(request.snmp.user);
    if (!user) {
      failure = UserText(request) + " is not among this run's users";
      return std::nullopt;
    }
    const auto engine = engines_.find(EngineKey(request));
    if (engine == engines_.end()) {
      pending.discovery = true;
      return snmp::DiscoveryRequest(request_id);
    }
    pending.discovery = false;
    pending.authenticated = user->Auth.has_value();
    failure = "no keys for " + UserText(request);
    return snmp::UserRequest(SnmpPollQuery(request_id, request), engine->second, *user,
                             keys_.KeysFor(user->Name, engine->second.id), ++salt_, net::TickMs());
  }

  std::int32_t NextSnmpId() {
    snmp_id_ = snmp_id_ >= 0x7ffffff0 ? 1 : snmp_id_ + 1;
    return snmp_id_;
  }

  void ReceiveSnmp() {
    std::string datagram;
    for (int taken = 0; taken < 4096 && snmp_socket_.ReceiveDatagram(0, datagram); ++taken) {
      snmp::SnmpMessage reply;
      if (!reply.Decode(datagram, &keys_)) continue;
      const auto found = snmp_.find(reply.ID);
      if (found == snmp_.end()) continue;  // late, or not ours
      const bool v3 = found->second.v3;
      const bool answer = reply.PDUType == snmp::kPduResponse ||
                          (v3 && reply.PDUType == snmp::kPduReport);
      if (!answer || (reply.Version == snmp::kVersion3) != v3) continue;
      const SnmpPending pending = std::move(found->second);
      snmp_.erase(found);
      if (v3) {
        ReceiveSnmpV3(pending, reply);
      } else {
        slots_.Release(pending.device);
        Finish(pending.row, pending.late_us, SnmpPollOutcome(reply));
      }
    }
  }

  // A learnt engine is followed at once by the Get, in the same slot; a report on the Get
  // fails this poll, after correcting the agent's clock (only from an authenticated report,
  // RFC 3414 3.2 step 7b) or forgetting an engine the agent no longer has, for the row's next
  // turn.
  void ReceiveSnmpV3(const SnmpPending& pending, const snmp::SnmpMessage& reply) {
    const auto row = rows_.find(pending.row);
    if (row == rows_.end()) {
      slots_.Release(pending.device);
      return;
    }
    const WatchRequest& request = row->second.request;
    const std::string key = EngineKey(request);
    if (pending.discovery) {
      if (reply.PDUType != snmp::kPduReport || reply.AuthEngineID.empty()) {
        slots_.Release(pending.device);
        Finish(pending.row, pending.late_us,
               PollOutcome::Error("the agent did not tell its engine id"));
        return;
      }
      engines_[key] = snmp::EngineOf(reply, net::TickMs());
      SendSnmp(pending, request);
      return;
    }
    slots_.Release(pending.device);
    const bool authenticated = reply.Security == snmp::UsmOutcome::Authenticated;
    if (reply.PDUType == snmp::kPduReport) {
      const std::string_view report = snmp::ReportOid(reply);
      if (report == snmp::kUnknownEngineId) {
        engines_.erase(key);
      } else if (report == snmp::kNotInTimeWindow && authenticated) {
        engines_[key] = snmp::EngineOf(reply, net::TickMs());
      }
      Finish(pending.row, pending.late_us,
             PollOutcome::Error(UserText(request) + ": agent reports " + snmp::ReportText(report)));
      return;
    }
    if (pending.authenticated && !authenticated) {
      Finish(pending.row, pending.late_us, PollOutcome::Error("the reply was not authenticated"));
      return;
    }
    Finish(pending.row, pending.late_us, SnmpPollOutcome(reply));
  }

  // ---- waiting ----
  int WaitMs(Clock::time_point now) const {
    auto until = now + milliseconds(kBatchMs);
    if (!schedule_.empty()) until = std::min(until, schedule_.top().when);
    for (const auto& exchange : modbus_) until = std::min(until, exchange.deadline);
    for (const auto& [id, pending] : snmp_) until = std::min(until, pending.deadline);
    const auto left = std::chrono::ceil<milliseconds>(until - now).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, kBatchMs));
  }

  void Wait(int wait_ms) {
    poll_.Clear();
    poll_.Add(commands_.WakeDescriptor());
    poll_.Add(snmp_socket_.Descriptor());
    poll_.Add(resolver_.WakeDescriptor());
    for (const auto& exchange : modbus_) {
      const bool sending = exchange.connecting || exchange.sent < exchange.out.size();
      poll_.Add(exchange.socket.Descriptor(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)));
    }
    const auto& ready = poll_.Wait(wait_ms);
    if (ready.empty()) return;
    if (poll_.Ready(1) != 0) ReceiveSnmp();
    if (poll_.Ready(2) != 0) resolver_.TakeWake();  // the rows waiting for it start next turn
    // Positions of modbus_ are 3 on; ended exchanges are removed after the pass.
    constexpr std::size_t kFirstExchange = 3;
    std::vector<bool> ended(modbus_.size(), false);
    for (const std::size_t position : ready) {
      if (position < kFirstExchange) continue;
      ended[position - kFirstExchange] =
          Progress(modbus_[position - kFirstExchange], poll_.Ready(position));
    }
    std::size_t index = 0;
    std::erase_if(modbus_, [&](const ModbusExchange&) { return ended[index++]; });
  }

  void ExpireDeadlines(Clock::time_point now) {
    std::erase_if(modbus_, [&](ModbusExchange& exchange) {
      if (exchange.deadline > now) return false;
      exchange.socket.Close();
      slots_.Release(exchange.device);
      Finish(exchange.row, exchange.late_us, PollOutcome::Error(TimeoutText(exchange.row)));
      return true;
    });
    for (auto it = snmp_.begin(); it != snmp_.end();) {
      if (it->second.deadline > now) {
        ++it;
        continue;
      }
      const SnmpPending pending = it->second;
      it = snmp_.erase(it);
      slots_.Release(pending.device);
      Finish(pending.row, pending.late_us, PollOutcome::Error(TimeoutText(pending.row)));
    }
  }

  std::string TimeoutText(std::uint32_t id) const {
    const auto found = rows_.find(id);
    const int interval = found == rows_.end() ? 1000 : Ms(found->second.interval);
    return "timeout: no reply within " + std::to_string(PollTimeoutMs(interval)) + " ms";
  }

  // ---- results ----
  void Finish(std::uint32_t id, std::int32_t late_us, const PollOutcome& outcome) {
    const auto found = rows_.find(id);
    if (found == rows_.end()) return;
    found->second.busy = false;
    Report({id, outcome.ok ? SampleStatus::Value : SampleStatus::Failed, WallMs(), late_us,
            outcome.value, outcome.error});
  }

  void Report(const Sample& sample) {
    if (!batch_open_) batch_started_ = Clock::now();
    batch_open_ = true;
    outlet_.Add(sample);
  }

  void FlushBatch(bool now) {
    if (!batch_open_) return;
    if (!now && Clock::now() - batch_started_ < milliseconds(kBatchMs)) return;
    batch_open_ = false;
    outlet_.Flush();
  }

  WatchCommands& commands_;
  SampleSink& outlet_;
  std::unordered_map<std::uint32_t, Row> rows_;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> schedule_;
  DeviceSlots slots_;
  net::HostResolver resolver_;
  std::vector<std::deque<Waiting>> waiting_;  // by device
  std::vector<DeviceId> devices_waiting_;     // the devices whose queue is not empty
  std::vector<ModbusExchange> modbus_;
  std::uint16_t transaction_ = 0;
  net::UdpSocket snmp_socket_;
  std::unordered_map<std::int32_t, SnmpPending> snmp_;
  std::int32_t snmp_id_ = 0;
  // SNMPv3: each agent's engine by host:port and user, and the users' keys localised to them.
  std::unordered_map<std::string, snmp::UsmEngine> engines_;
  snmp::UsmKeyCache keys_{snmp::SnmpV3Users()};
  std::uint64_t salt_ = 0;
  net::PollSet poll_;
  bool batch_open_ = false;
  Clock::time_point batch_started_;
};

}  // namespace

TWatchPollerTH::TWatchPollerTH(std::shared_ptr<WatchCommands> commands,
                               std::shared_ptr<SampleSink> outlet)
    : commands_(std::move(commands)), outlet_(std::move(outlet)) {}

TWatchPollerTH::~TWatchPollerTH() { PostUiCode(NotifyCode::WatchPollerIdle); }

void TWatchPollerTH::Execute(std::stop_token stop) {
  PollEngine engine(*commands_, *outlet_);
  engine.Run(stop);
}

}  // namespace komumikacna::watch
