/*
 * Carries readings, traps and pushes to an MQTT broker through a spool, which holds the records
 * while there is no connection. The Add methods number each message, append it to the spool on the
 * caller's thread and wake the delivery thread. That thread runs Deliver: Connect makes a Session,
 * Pump publishes from the front of the spool and acknowledges what the broker has answered, Loop
 * does the socket work, and Finish signs off on a stop. append_lock_ keeps numbers and records in
 * one order, and status_lock_ guards what Status reports. A Session belongs to the delivery thread
 * alone and needs no lock.
 */
#include "komumikacna/outlets/mqtt_outlet.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace komumikacna::outlets {
namespace {

using Clock = std::chrono::steady_clock;

// How much of the spool one Pump asks for: 4 MiB, besides the limit on the number of records.
constexpr std::size_t kPeekBytes = 4u << 20;
// The longest Finish waits for acknowledgements. The destructor joins the thread, so it waits
// along.
constexpr auto kStopWait = std::chrono::milliseconds(1000);
constexpr auto kIdlePoll = std::chrono::milliseconds(1000);  // for keepalive pings
constexpr char kSeqFile[] = "/mqtt-seq";
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

std::int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Clamped for poll: a time in the past gives 0, as a negative wait would have no end, and a far
// one gives a minute, after which the callers look at the clock again. Fractions of a millisecond
// are dropped.
int MsUntil(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Reading an eventfd sets its count to zero, so the second read fails and ends the loop. That
// needs a non-blocking fd; a blocking one would hang here.
void Drain(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

std::string ErrorText(int rc) {
  // This code means that the reason is in errno, so ErrorText has to run before another call
  // changes it.
  if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
  return mosquitto_strerror(rc);
}

// The same after each restart, as the broker finds a lasting session by its client ID. MQTT allows
// one connection per ID, so two outlets on one host that use the same broker need a client_id of
// their own.
std::string DefaultClientId() {
  // The last byte stays zero, because gethostname need not terminate a name that it cuts short.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return std::string("kovraf-") + host;
}

// Whether a TCP connection to the broker can be made within `timeout`: libmosquitto's own
// connect blocks for as long as the system lets it, which a stop must not wait for.
bool TcpReachable(const MqttBroker& broker, std::chrono::milliseconds timeout, int wake_fd,
                  const std::stop_token& stop, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(broker.port);
  if (const int rc = getaddrinfo(broker.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error = std::string("cannot resolve the host: ") + gai_strerror(rc);
    return false;
  }
  // One deadline for all addresses together, so that a host with many of them does not multiply
  // the wait.
  const auto deadline = Clock::now() + timeout;
  // What is reported when no address even gave a socket.
  int failure = EHOSTUNREACH;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK |
                                                    SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) continue;
    // `failure` is the state of this attempt: 0 is connected, EINPROGRESS keeps the loop going,
    // and another value ends it.
    failure = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
    while (failure == EINPROGRESS) {
      if (Clock::now() >= deadline) {
        failure = ETIMEDOUT;
        break;
      }
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
      ::poll(fds, 2, MsUntil(deadline));
      if (stop.stop_requested()) {
        failure = ECANCELED;
        break;
      }
      // An Append wakes this poll too. Its wake-up can be dropped, because Pump looks into the
      // spool anyway once there is a connection; left unread, it would make poll return at once
      // each time.
      if (fds[1].revents != 0) Drain(wake_fd);
      if (fds[0].revents != 0) {
        // The poll event says only that the attempt is over. SO_ERROR says how: 0 for a
        // connection, or an error such as ECONNREFUSED.
        socklen_t length = sizeof failure;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
      }
    }
    ::close(fd);
    // A stop ends the search as a success does; after another failure the next address gets its
    // turn.
    if (failure == 0 || failure == ECANCELED) break;
  }
  freeaddrinfo(found);
  if (failure != 0) error = std::strerror(failure);
  return failure == 0;
}

}  // namespace

// One connection attempt and, when the broker takes it, the connection: libmosquitto's
// object, what its callbacks said, and the records published on it.
class MqttOutlet::Session {
 public:
  // A record that this session has published or set aside. Entry i stands for record i of the
  // spool, and Pump relies on that to find the next record to publish.
  struct InFlight {
    std::uint64_t seq = 0;  // 0: a record that could not be published, set aside
    int mid = -1;
    bool acked = false;
    bool rejected = false;
  };

  // The limit for the CONNACK counts from here, so the time TcpReachable took is not part of it.
  Session(MqttVersion version, std::string broker_text)
      : version_(version), broker_text_(std::move(broker_text)), started_(Clock::now()) {}
  ~Session() {
    // The session owns the client, so the early returns in Connect free it too. It is null when
    // mosquitto_new failed.
    if (mosq_ != nullptr) mosquitto_destroy(mosq_);
  }
  // The callbacks get this object's address, so it has to stay where it is.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  static void OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
    auto& session = *static_cast<Session*>(self);
    if (rc == 0) {
      // Only noted here; Deliver announces the connection on its next round.
      session.connected_ = true;
      return;
    }
    session.Fail(std::string("refused: ") + (session.version_ == MqttVersion::V5
                                                 ? mosquitto_reason_string(rc)
                                                 : mosquitto_connack_string(rc)));
  }
  static void OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    auto& session = *static_cast<Session*>(self);
    // Above 127 a reason code of the broker's DISCONNECT (MQTT 5), else libmosquitto's own.
    session.Fail(std::string("disconnected: ") +
                 (rc > 127 ? mosquitto_reason_string(rc) : mosquitto_strerror(rc)));
  }
  static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*) {
    auto& session = *static_cast<Session*>(self);
    // The "offline" message is not a spool record and has no entry, so Finish needs its own sign
    // that it arrived.
    if (mid == session.offline_mid_) session.offline_acked_ = true;
    // A number without an entry is passed over: "online" has none, and Pump removes the entries of
    // records that the spool dropped.
    for (InFlight& entry : session.in_flight_) {
      if (entry.mid != mid) continue;
      entry.acked = true;
      // A PUBACK's reason code from 128 on refuses the message (MQTT 5).
      if (reason > 127) {
        entry.rejected = true;
        session.reject_reason_ = mosquitto_reason_string(reason);
      }
      return;
    }
  }

  // libmosquitto says why TLS failed (the certificate, say) only in its log: the reason is kept
  // for the error. OpenSSL's errors carry no credentials.
  static void OnLog(mosquitto*, void* self, int level, const char* text) {
    const std::string_view line(text);
    if (level != MOSQ_LOG_ERR || !line.starts_with("OpenSSL Error")) return;
    // Keeps what follows the last colon, such as "certificate verify failed".
    static_cast<Session*>(self)->tls_reason_ = std::string(line.substr(line.rfind(':') + 1));
  }
  // What failed, with the TLS reason when there is one.
  std::string Why(int rc) const {
    if (rc != MOSQ_ERR_TLS || tls_reason_.empty()) return ErrorText(rc);
    return ErrorText(rc) + " (" + tls_reason_ + ")";
  }

  void Fail(std::string error) {
    // The first error stays: a disconnect that follows a refused connection does not hide the
    // refusal.
    if (!failed_) error_ = std::move(error);
    failed_ = true;
  }
  // One round of reading, writing and keepalive, after waiting up to `wait` for the socket
  // or the wake fd; false when the connection failed.
  bool Loop(std::chrono::milliseconds wait, int wake_fd) {
    if (failed_) return false;
    // POLLOUT is asked for only when there is something to write. A socket is writable nearly all
    // the time, and poll would return at once on each round.
    pollfd fds[2] = {{mosquitto_socket(mosq_),
                      static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)),
                      0},
                     {wake_fd, POLLIN, 0}};
    const int ready = ::poll(fds, wake_fd >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    if (ready > 0 && fds[1].revents != 0 && wake_fd >= 0) Drain(wake_fd);
    int rc = MOSQ_ERR_SUCCESS;
    // Hang-ups and errors go to the read too, so that libmosquitto meets the failure and reports
    // it.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      rc = mosquitto_loop_read(mosq_, 1);
    }
    // Asked again here, as the read may have queued something to send.
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(mosq_)) {
      rc = mosquitto_loop_write(mosq_, 1);
    }
    // Runs even when poll timed out, because this call sends the keepalive pings.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(mosq_);
    if (rc != MOSQ_ERR_SUCCESS) Fail(Why(rc));
    // A callback may have failed the session while `rc` is a success, so the flag decides.
    return !failed_;
  }

  const MqttVersion version_;
  const std::string broker_text_;
  const Clock::time_point started_;
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
  bool announced_ = false;  // "online" published
  bool failed_ = false;
  std::string error_;
  int offline_mid_ = -1;
  bool offline_acked_ = false;
  std::string reject_reason_;
  std::string tls_reason_;
  std::deque<InFlight> in_flight_;  // in the spool's order
};

MqttOutlet::MqttOutlet(const watch::WatchTable& table, MqttOptions options, OutletLog log)
    : table_(table),
      options_(std::move(options)),
      prefix_(TopicPrefix(options_.topic_prefix)),
      log_(std::move(log)),
      spool_(options_.spool) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  OpenSeqFile();
  std::string bad;
  for (const std::string& url : options_.brokers) {
    std::string error;
    if (auto broker = ParseBrokerUrl(url, error)) {
      brokers_.push_back(std::move(*broker));
    } else {
      // A bad URL does not keep the others from being used; its reason is shown only when no
      // broker is left.
      bad = error;
    }
  }
  if (brokers_.empty()) {
    std::lock_guard guard(status_lock_);
    last_error_ = bad.empty() ? "no MQTT broker is set" : bad;
    // Set here because Deliver makes no attempt without a broker, so Failed would never set it.
    holding_since_ms_ = WallMs();
  }
  // Started last, since Deliver uses the brokers, the spool and the wake fd right away.
  thread_ = std::jthread([this](std::stop_token stop) { Deliver(stop); });
}

MqttOutlet::~MqttOutlet() {
  // The stop is requested before the wake-up, so that the woken thread sees it. The fds are closed
  // only after the join, as the thread polls one of them until its end.
  thread_.request_stop();
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0) [[maybe_unused]] auto wrote = ::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (seq_fd_ >= 0) ::close(seq_fd_);
}

void MqttOutlet::OpenSeqFile() {
  if (!spool_.Problem().empty()) return;  // the numbers start again, in memory
  seq_fd_ = ::open((spool_.Directory() + kSeqFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (seq_fd_ < 0) return;
  char text[32] = {};
  const ssize_t got = ::pread(seq_fd_, text, sizeof text - 1, 0);
  std::uint64_t last = 0;
  // Stops at the newline: a stored 41 makes 42 the next number. A new, empty file leaves 0 here,
  // so numbering starts at 1 and 0 stays free for damaged records.
  if (got > 0) std::from_chars(text, text + got, last);
  next_seq_ = last + 1;
}

void MqttOutlet::Append(const std::function<MqttMessage(std::uint64_t seq)>& make) {
  {
    // Numbering and appending happen under one lock, so the spool holds the records in the order
    // of their numbers. `make` runs under it too and must not call Add.
    std::lock_guard guard(append_lock_);
    const std::uint64_t seq = next_seq_++;
    if (seq_fd_ >= 0) {
      // Fixed width, so that each write replaces the whole number; before the record, so that
      // a number is never given twice.
      char text[24];
      // Twenty digits hold the largest 64-bit number; with the newline and the NUL that is 22 of
      // the 24 bytes.
      const int length = std::snprintf(text, sizeof text, "%020llu\n",
                                       static_cast<unsigned long long>(seq));
      [[maybe_unused]] const ssize_t wrote =
          ::pwrite(seq_fd_, text, static_cast<std::size_t>(length), 0);
    }
    // If the process ends just before this, the number is lost: a gap, not a repeat.
    spool_.Append(EncodeRecord(make(seq)));
  }
  // Only now, so that the woken thread finds the record in the spool. Several wake-ups add up in
  // the eventfd, and one read takes them all.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t wrote = ::write(wake_fd_, &one, sizeof one);
}

// Readings without a value, of a row that the table does not have, or not finite once converted
// are passed over before Append, so they use up no number.
void MqttOutlet::Add(const watch::Sample& sample) {
  if (sample.status != watch::SampleStatus::Value) return;
  const watch::WatchRow* row = table_.Find(sample.row);
  if (row == nullptr) return;
  const double shown = row->Shown(sample.value);
  if (!std::isfinite(shown)) return;
  const std::string device = watch::DeviceText(row->request);
  Append([&](std::uint64_t seq) {
    return SampleMessage(prefix_, device, row->name, sample.time_ms, shown, seq);
  });
}

void MqttOutlet::Add(const TrapRecord& trap) {
  // Read before Append, so that a wait for the lock does not shift the time. Times can therefore
  // be slightly out of step with the numbers.
  const std::int64_t now = WallMs();
  Append([&](std::uint64_t seq) { return TrapMessage(prefix_, trap, now, seq); });
}

void MqttOutlet::Add(const PushRecord& push) {
  const std::int64_t now = WallMs();
  Append([&](std::uint64_t seq) { return PushMessage(prefix_, push, now, seq); });
}

OutletStatus MqttOutlet::Status() const {
  OutletStatus status;
  // The spool is asked before status_lock_ is taken, so its counts and the state below may be a
  // moment apart.
  status.records_held = spool_.Records();
  status.bytes_held = spool_.Bytes();
  status.dropped = spool_.Dropped();
  status.spool_problem = spool_.Problem();
  std::lock_guard guard(status_lock_);
  // Stopped outranks the rest. Holding needs a failure on record: before the first attempt
  // holding_since_ms_ is 0, and the spool alone decides between Sending and Idle.
  if (stopped_) {
    status.state = OutletState::Stopped;
  } else if (!connected_ && holding_since_ms_ != 0) {
    status.state = OutletState::Holding;
  } else {
    status.state = status.records_held > 0 ? OutletState::Sending : OutletState::Idle;
  }
  status.holding_since_ms = connected_ ? 0 : holding_since_ms_;
  status.delivered = delivered_;
  status.rejected = rejected_;
  status.last_error = last_error_;
  return status;
}

// Each round connects if there is no session, announces it, pumps, and waits in Loop. An error
// ends the session but not the records: the next session starts with no entries and publishes
// again from the front of the spool, so a record whose PUBACK was lost can reach the broker twice.
void MqttOutlet::Deliver(std::stop_token stop) {
  // Once per process, however many outlets there are, and before the first client is made.
  static std::once_flag library;
  std::call_once(library, [] { mosquitto_lib_init(); });
  std::unique_ptr<Session> session;
  while (!stop.stop_requested()) {
    if (session == nullptr) {
      if (brokers_.empty() || Clock::now() < next_attempt_) {
        // An Append can end the wait early, so the next round checks the time again instead of
        // connecting straight away.
        Wait(brokers_.empty() ? Clock::now() + kIdlePoll : next_attempt_);
        continue;
      }
      session = Connect(brokers_[broker_index_], stop);
      if (session == nullptr) continue;
    }
    Session& current = *session;
    bool ok = !current.failed_;
    if (ok && current.connected_ && !current.announced_) {
      current.announced_ = true;
      // Published before the first Pump, so that it precedes the records. Being retained, it
      // replaces the "offline" that an earlier connection left.
      mosquitto_publish_v5(current.mosq_, nullptr, StatusTopic(prefix_).c_str(),
                           static_cast<int>(std::strlen(kOnline)), kOnline, 1, true, nullptr);
      Connected(current.broker_text_);
    }
    auto wait = kIdlePoll;
    if (ok && !current.connected_) {
      const auto limit = current.started_ + options_.connect_timeout;
      if (Clock::now() >= limit) {
        current.Fail("no CONNACK in time");
        ok = false;
      }
      // MsUntil drops fractions, so with 0.4 ms left it gives 0 and the loop would spin; the extra
      // millisecond puts the end of the wait past the limit.
      wait = std::min(wait, std::chrono::milliseconds(MsUntil(limit) + 1));
    }
    // Pump comes before Loop, so that what it publishes can go out in this round. Acknowledgements
    // that Loop reads are taken off the spool in the next one.
    if (ok && current.connected_) ok = Pump(current, true);
    if (ok) ok = current.Loop(wait, wake_fd_);
    if (!ok) {
      // announced_ tells Failed whether this broker had been serving. The texts belong to the
      // session, so they are used before the reset.
      Failed(current.broker_text_ + ": " + current.error_, current.announced_);
      session.reset();
    }
  }
  if (session != nullptr && session->connected_ && !session->failed_) Finish(*session);
  session.reset();
  std::lock_guard guard(status_lock_);
  stopped_ = true;
  connected_ = false;
}

// Returns a session whose CONNECT is under way; the answer comes later through OnConnect. Null
// means that Failed has already set the next attempt, or that a stop was requested.
std::unique_ptr<MqttOutlet::Session> MqttOutlet::Connect(const MqttBroker& broker,
                                                         std::stop_token stop) {
  const std::string text = BrokerText(broker);
  std::string error;
  if (!TcpReachable(broker, options_.connect_timeout, wake_fd_, stop, error)) {
    if (!stop.stop_requested()) Failed(text + ": " + error, false);
    return nullptr;
  }
  auto session = std::make_unique<Session>(options_.version, text);
  const std::string id = options_.client_id.empty() ? DefaultClientId() : options_.client_id;
  // `false` asks the broker to keep the session of this client ID between connections. The last
  // argument is the `self` of the callbacks, and moving the unique_ptr does not change that
  // address.
  mosquitto* mosq = mosquitto_new(id.c_str(), false, session.get());
  if (mosq == nullptr) {
    Failed(text + ": cannot make a client: " + std::strerror(errno), false);
    return nullptr;
  }
  session->mosq_ = mosq;
  const bool v5 = options_.version == MqttVersion::V5;
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, v5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
  // Lets libmosquitto have as many messages unacknowledged as Pump hands it, within the range of
  // MQTT's 16-bit count.
  mosquitto_int_option(mosq, MOSQ_OPT_SEND_MAXIMUM,
                       static_cast<int>(std::clamp<std::size_t>(options_.max_in_flight, 1, 65535)));
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(mosq, &Session::OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq, &Session::OnDisconnect);
  mosquitto_publish_v5_callback_set(mosq, &Session::OnPublish);
  mosquitto_log_callback_set(mosq, &Session::OnLog);
  int rc = MOSQ_ERR_SUCCESS;
  if (!broker.user.empty() || !options_.password.empty()) {
    rc = mosquitto_username_pw_set(mosq, broker.user.empty() ? nullptr : broker.user.c_str(),
                                   options_.password.empty() ? nullptr
                                                             : options_.password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && broker.tls) {
    rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    if (rc == MOSQ_ERR_SUCCESS && !options_.ca_file.empty()) {
      rc = mosquitto_tls_set(mosq, options_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  const std::string status_topic = StatusTopic(prefix_);
  if (rc == MOSQ_ERR_SUCCESS) {
    // The will travels in the CONNECT, so it has to be set before connecting. The broker publishes
    // it when the connection breaks without a DISCONNECT, so a crash shows as "offline" too.
    rc = mosquitto_will_set_v5(mosq, status_topic.c_str(), static_cast<int>(std::strlen(kOffline)),
                               kOffline, 1, true, nullptr);
  }
  // MQTT sends the keepalive in 16 bits. With 5 seconds as the least, the one-second rounds of
  // kIdlePoll reach mosquitto_loop_misc in time for the pings.
  const int keepalive = std::clamp(options_.keepalive_s, 5, 65535);
  if (rc == MOSQ_ERR_SUCCESS && v5) {
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                 static_cast<std::uint32_t>(options_.session_expiry.count()));
    rc = mosquitto_connect_bind_v5(mosq, broker.host.c_str(), broker.port, keepalive, nullptr,
                                   properties);
    // The list still belongs to this function after the call, so it is freed whether connecting
    // worked or not.
    mosquitto_property_free_all(&properties);
  } else if (rc == MOSQ_ERR_SUCCESS) {
    rc = mosquitto_connect(mosq, broker.host.c_str(), broker.port, keepalive);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    Failed(text + ": " + session->Why(rc), false);
    return nullptr;
  }
  return session;
}

// Drops the entries whose records are gone, acknowledges the finished ones at the front, and then,
// if `publish` is set, publishes what follows. False means that publishing failed the session.
bool MqttOutlet::Pump(Session& session, bool publish) {
  std::vector<std::string> batch = spool_.Peek(options_.max_in_flight, kPeekBytes);
  auto& in_flight = session.in_flight_;
  // Records the spool dropped at its limits are gone from its front: so are their entries.
  const std::optional<MqttMessage> front =
      batch.empty() ? std::nullopt : DecodeRecord(batch.front());
  // A damaged front record counts as 0, and so does its entry, so the two still match.
  const std::uint64_t front_seq = front ? front->seq : 0;
  // With 5, 6 and 7 in flight and 5 and 6 dropped by the spool, the front is 7 and two entries go.
  // An empty spool clears them all.
  while (!in_flight.empty() && (batch.empty() || in_flight.front().seq != front_seq)) {
    in_flight.pop_front();
  }
  std::size_t whole = 0;
  std::uint64_t delivered = 0;
  std::uint64_t rejected = 0;
  // The spool is acknowledged from its front, so only an unbroken run counts: if 6 is acknowledged
  // and 5 is not, both stay.
  while (whole < in_flight.size() && in_flight[whole].acked) {
    ++(in_flight[whole].rejected ? rejected : delivered);
    ++whole;
  }
  if (whole > 0) {
    // The spool and the list lose the same number at the front, which keeps entry i on record i.
    spool_.Acknowledge(whole);
    in_flight.erase(in_flight.begin(), in_flight.begin() + static_cast<std::ptrdiff_t>(whole));
  }
  bool ok = true;
  std::string reject_error;
  // `batch` was read before the acknowledgement, so it still begins with the finished records, and
  // those in flight follow them. With 2 just acknowledged and 1 still open, publishing goes on at
  // batch[3].
  for (std::size_t next = whole + in_flight.size();
       publish && next < batch.size() && in_flight.size() < options_.max_in_flight; ++next) {
    Session::InFlight entry;
    const std::optional<MqttMessage> message = DecodeRecord(batch[next]);
    int rc = MOSQ_ERR_INVAL;
    if (message) {
      // Set before publishing, so that a readable record that is then set aside still matches the
      // front by its number. A damaged one keeps 0.
      entry.seq = message->seq;
      const auto publish_one = [&](bool retain) {
        return mosquitto_publish_v5(session.mosq_, &entry.mid, message->topic.c_str(),
                                    static_cast<int>(message->payload.size()),
                                    message->payload.data(), 1, retain, nullptr);
      };
      rc = publish_one(message->retain);
      // A broker without retained messages still takes the value.
      if (rc == MOSQ_ERR_RETAIN_NOT_SUPPORTED) rc = publish_one(false);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
      in_flight.push_back(entry);
      continue;
    }
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_MALFORMED_UTF8 || rc == MOSQ_ERR_PAYLOAD_SIZE ||
        rc == MOSQ_ERR_OVERSIZE_PACKET || rc == MOSQ_ERR_QOS_NOT_SUPPORTED) {
      // Never publishable: set aside in its turn, so that what follows is not held up.
      entry.acked = true;
      entry.rejected = true;
      // No PUBACK will come for it. A later Pump counts it as rejected once the entries before it
      // are finished.
      in_flight.push_back(entry);
      reject_error = message ? message->topic + ": " + ErrorText(rc) : "a damaged record";
      continue;
    }
    // Other errors are taken as the connection's, not the record's: it gets no entry and stays in
    // the spool for the next session.
    session.Fail(ErrorText(rc));
    ok = false;
    break;
  }
  if (!session.reject_reason_.empty()) {
    reject_error = "the broker refused a message: " + session.reject_reason_;
    // Cleared so that one refusal is reported once.
    session.reject_reason_.clear();
  }
  if (whole > 0 || !reject_error.empty()) {
    std::lock_guard guard(status_lock_);
    delivered_ += delivered;
    rejected_ += rejected;
    // An error from this round stays visible even if other records got through; a later round with
    // deliveries and no new error clears it.
    if (!reject_error.empty()) {
      last_error_ = reject_error;
    } else if (delivered > 0) {
      last_error_.clear();
    }
  }
  // Logged after the lock is released, so that a log function may ask for Status.
  if (!reject_error.empty()) Log("warning", "MQTT: " + reject_error);
  return ok;
}

void MqttOutlet::Finish(Session& session) {
  // Said explicitly, because the broker discards the will after an orderly DISCONNECT.
  mosquitto_publish_v5(session.mosq_, &session.offline_mid_, StatusTopic(prefix_).c_str(),
                       static_cast<int>(std::strlen(kOffline)), kOffline, 1, true, nullptr);
  const auto deadline = Clock::now() + kStopWait;
  while (Clock::now() < deadline && !session.failed_) {
    // Only collects acknowledgements. Records that have none by the deadline stay in the spool.
    if (!Pump(session, false)) break;
    if (session.in_flight_.empty() && session.offline_acked_) break;
    // The wake fd is left out: the stop is already known, and new records are not published any
    // more.
    session.Loop(std::chrono::milliseconds(std::min(MsUntil(deadline), 50)), -1);
  }
  if (session.failed_) return;
  if (options_.version == MqttVersion::V5) {
    mosquitto_disconnect_v5(session.mosq_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
  } else {
    mosquitto_disconnect(session.mosq_);
  }
  // The DISCONNECT may still be queued, so it is written here; the limit of ten rounds keeps a
  // stuck socket from holding up the stop.
  for (int round = 0; round < 10 && mosquitto_want_write(session.mosq_); ++round) {
    if (mosquitto_loop_write(session.mosq_, 1) != MOSQ_ERR_SUCCESS) break;
  }
}

void MqttOutlet::Wait(Clock::time_point until) {
  pollfd wake{wake_fd_, POLLIN, 0};
  // Ends early on a wake-up from Append or the destructor, and after a minute at most because of
  // MsUntil, so the caller checks again.
  if (::poll(&wake, 1, MsUntil(until)) > 0) Drain(wake_fd_);
}

void MqttOutlet::Failed(const std::string& error, bool was_connected) {
  if (was_connected) {
    backoff_ = options_.backoff_first;  // the same broker first: it was serving
  } else {
    broker_index_ = brokers_.empty() ? 0 : (broker_index_ + 1) % brokers_.size();
    // The wait doubles up to the limit: with a first wait of 1 s and a limit of 5 s it is 1, 2, 4,
    // 5, 5. After the last broker in the list the index returns to the first.
    backoff_ = backoff_.count() == 0 ? options_.backoff_first
                                     : std::min(backoff_ * 2, options_.backoff_limit);
  }
  next_attempt_ = Clock::now() + backoff_;
  {
    std::lock_guard guard(status_lock_);
    connected_ = false;
    // Keeps the time of the first failure, so it tells since when records are held, not when the
    // last attempt was.
    if (holding_since_ms_ == 0) holding_since_ms_ = WallMs();
    last_error_ = error;
  }
  // Repeated attempts that fail in the same way are logged once.
  if (error != logged_error_) {
    logged_error_ = error;
    Log("warning", "MQTT: " + error);
  }
}

void MqttOutlet::Connected(const std::string& broker) {
  backoff_ = std::chrono::milliseconds(0);
  // Forgotten on success, so that the same error is logged again if it comes back later.
  logged_error_.clear();
  {
    std::lock_guard guard(status_lock_);
    connected_ = true;
    holding_since_ms_ = 0;
    last_error_.clear();
  }
  Log("info", "MQTT: connected to " + broker);
}

void MqttOutlet::Log(std::string_view level, const std::string& text) {
  // The log function may be empty; then nothing is written.
  if (log_) log_(level, text);
}

}  // namespace komumikacna::outlets
