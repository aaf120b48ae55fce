// The MQTT outlet: samples of the Watch table, traps and pushes as MQTT messages (see
// mqtt_messages.h), appended to an on-disk spool and published from there at QoS 1 by a
// thread of its own, which alone calls libmosquitto (its non-threaded interface).
//
// Each message carries a number, seq, that counts up across the outlet's restarts (kept in
// the spool directory, written before its record); a message sent again after a lost
// connection or a restart carries the same seq. A record leaves the spool once the broker's
// PUBACK for it and for every record before it came, so what is lost is at most sent twice.
// The session is persistent (MQTT 5: Clean Start 0 and a Session Expiry Interval; 3.1.1:
// clean session 0). PREFIX/status holds "online" while connected and "offline" after, the
// latter as the Last Will when the connection ends without a DISCONNECT. A broker that is
// down or refuses is tried again, 1 s doubling to the backoff limit, the fallbacks in turn;
// adding never waits for it. The password never reaches the log or the status.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/outlets/mqtt_broker_url.h"
#include "komumikacna/outlets/mqtt_messages.h"
#include "komumikacna/outlets/outlet_status.h"
#include "komumikacna/outlets/spool.h"
#include "komumikacna/watch/sample_sink.h"
#include "komumikacna/watch/watch_table.h"

namespace komumikacna::outlets {


enum class MqttVersion : std::uint8_t { V311, V5 };

struct MqttOptions {
  // mqtt://[user@]host[:port] or mqtts://…: the first, then the others when it fails.
  std::vector<std::string> brokers;
  std::string password;
  std::string ca_file;  // trusted besides the system's CA store (mqtts)
  std::string topic_prefix = "kovraf";
  // One per outlet, the same across restarts, so that the broker keeps its session; empty:
  // "kovraf-" and the host name.
  std::string client_id;
  MqttVersion version = MqttVersion::V5;
  int keepalive_s = 60;
  std::chrono::seconds session_expiry{24 * 3600};  // MQTT 5
  SpoolOptions spool;
  std::size_t max_in_flight = 100;  // published and not yet acknowledged
  std::chrono::milliseconds backoff_first{1000};
  std::chrono::milliseconds backoff_limit{60000};
  // For the TCP connection and then for the broker's CONNACK.
  std::chrono::milliseconds connect_timeout{5000};
};

class MqttOutlet final : public watch::SampleSink, public EventSink {
 public:
  // Reads the samples' rows from `table` (which must outlive the outlet) and starts
  // delivering what the spool holds, an earlier run's records included.
  MqttOutlet(const watch::WatchTable& table, MqttOptions options, OutletLog log = {});
  // Publishes "offline", waits up to 1 s for the PUBACKs of what is in flight and
  // disconnects; what is not acknowledged stays in the spool for the next run.
  ~MqttOutlet() override;
  MqttOutlet(const MqttOutlet&) = delete;
  MqttOutlet& operator=(const MqttOutlet&) = delete;

  // The table's thread: a retained message for a reading (a failed or skipped poll, or a
  // value that is not finite, publishes nothing).
  void Add(const watch::Sample& sample) override;
  // Nothing: the delivery thread is woken by each Add.
  void Flush() override {}
  // The receivers' threads; the time is when it came.
  void Add(const TrapRecord& trap) override;
  void Add(const PushRecord& push) override;

  // Any thread.
  OutletStatus Status() const;

 private:
  class Session;

  // Gives the message made with the next seq to the spool, then wakes the delivery thread.
  void Append(const std::function<MqttMessage(std::uint64_t seq)>& make);
  void OpenSeqFile();

  void Deliver(std::stop_token stop);
  std::unique_ptr<Session> Connect(const MqttBroker& broker, std::stop_token stop);
  // Acknowledges what the broker has and, when `publish`, publishes what fits in flight;
  // false when the connection failed.
  bool Pump(Session& session, bool publish);
  void Finish(Session& session);
  // Until then, or until woken.
  void Wait(std::chrono::steady_clock::time_point until);
  void Failed(const std::string& error, bool was_connected);
  void Connected(const std::string& broker);
  void Log(std::string_view level, const std::string& text);

  const watch::WatchTable& table_;
  const MqttOptions options_;
  const std::string prefix_;
  const OutletLog log_;
  Spool spool_;
  int wake_fd_ = -1;  // an eventfd: something was appended, or stop

  std::mutex append_lock_;
  int seq_fd_ = -1;
  std::uint64_t next_seq_ = 1;

  // The delivery thread's own.
  std::vector<MqttBroker> brokers_;
  std::size_t broker_index_ = 0;
  std::chrono::milliseconds backoff_{0};
  std::chrono::steady_clock::time_point next_attempt_{};
  std::string logged_error_;

  mutable std::mutex status_lock_;
  bool connected_ = false;
  bool stopped_ = false;
  std::int64_t holding_since_ms_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t rejected_ = 0;
  std::string last_error_;

  std::jthread thread_;  // last: starts when everything else is ready
};

}  // namespace komumikacna::outlets
