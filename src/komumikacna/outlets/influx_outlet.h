// The InfluxDB outlet: samples of the Watch table, traps and pushes as lines of the line
// protocol, appended to an on-disk spool and delivered from there by a thread of its own,
// which POSTs them in batches to the write URL (InfluxDB 1.x /write or 2.x /api/v2/write).
// Adding never waits for InfluxDB: a slow or absent server only makes the spool grow.
//
// Answers: 2xx delivers the batch. 400 (and 422) refuses it as malformed: it is set aside in
// the reject file, said in the log and never sent again. 401 and 403, other 4xx, 5xx and
// failed connections hold the data and try again later, 1 s doubling to the backoff limit;
// 429 and 503 wait as Retry-After says. Passwords and tokens never reach the log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/outlets/influx_lines.h"
#include "komumikacna/outlets/outlet_status.h"
#include "komumikacna/outlets/spool.h"
#include "komumikacna/watch/sample_sink.h"
#include "komumikacna/watch/watch_table.h"

namespace komumikacna::outlets {


struct InfluxOptions {
  // http(s)://host:8086/write?db=site or http(s)://host:8086/api/v2/write?org=o&bucket=b;
  // precision=ms is made part of its query.
  std::string write_url;
  std::string user;  // InfluxDB 1.x, with `password`: HTTP Basic authentication
  std::string password;
  std::string token;    // InfluxDB 2.x: "Authorization: Token …"
  std::string ca_file;  // trusted besides the system's CA store (HTTPS)
  std::string measurement = kSampleMeasurement;
  SpoolOptions spool;
  // Beside the spool when empty: <spool directory>/rejected.lp.
  std::string reject_file;
  // A batch is what waits when it reaches batch_lines, or what has come batch_wait after
  // the first of it.
  std::size_t batch_lines = 5000;
  std::size_t batch_bytes = 4u << 20;
  std::chrono::milliseconds batch_wait{1000};
  std::chrono::milliseconds backoff_first{1000};
  std::chrono::milliseconds backoff_limit{60000};
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds request_timeout{15000};
};

// The URL with precision=ms in its query (any other precision replaced).
std::string WithPrecisionMs(std::string_view url);
// The URL as a log may show it: without user information and query (which may hold
// credentials).
std::string UrlForLog(std::string_view url);
// How long a Retry-After value asks to wait, as seconds or as an HTTP date relative to
// `now`; nothing when it reads as neither.
std::optional<std::chrono::seconds> RetryAfter(std::string_view value, std::time_t now);

class InfluxOutlet final : public watch::SampleSink, public EventSink {
 public:
  // Reads the samples' rows from `table` (which must outlive the outlet) and starts
  // delivering what the spool holds, an earlier run's records included.
  InfluxOutlet(const watch::WatchTable& table, InfluxOptions options, OutletLog log = {});
  // Stops delivering within 2 s; what is not delivered stays in the spool for the next run.
  ~InfluxOutlet() override;
  InfluxOutlet(const InfluxOutlet&) = delete;
  InfluxOutlet& operator=(const InfluxOutlet&) = delete;

  // The table's thread: a line for a reading (a failed or skipped poll writes nothing).
  void Add(const watch::Sample& sample) override;
  // Nothing: the delivery thread batches by size and by time.
  void Flush() override {}
  // The receivers' threads; the time is when it came.
  void Add(const TrapRecord& trap) override;
  void Add(const PushRecord& push) override;

  // Any thread.
  OutletStatus Status() const;

 private:
  struct Answer;
  class Connection;

  void Deliver(std::stop_token stop);
  // How long to wait before the next batch after this answer.
  std::chrono::milliseconds Handle(const Answer& answer, const std::vector<std::string>& batch);
  void SetAside(const std::vector<std::string>& batch, std::string_view why);
  void Hold(std::string error, std::string_view key);
  void Sleep(std::chrono::milliseconds time, std::stop_token stop);
  void Log(std::string_view level, const std::string& text) const;

  const watch::WatchTable& table_;
  const InfluxOptions options_;
  const std::string url_;      // with precision=ms
  const std::string log_url_;  // without credentials
  const OutletLog log_;
  Spool spool_;

  // The delivery thread's own.
  std::chrono::milliseconds backoff_{0};
  std::size_t batch_limit_ = 0;
  std::string logged_key_;  // what the last warning was about, said once until it changes
  std::int64_t last_reject_log_ms_ = 0;
  std::uint64_t rejects_unsaid_ = 0;

  mutable std::mutex status_lock_;
  OutletState state_ = OutletState::Idle;
  std::int64_t holding_since_ms_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t rejected_ = 0;
  std::string last_error_;

  std::mutex sleep_lock_;
  std::condition_variable_any sleep_;
  std::jthread thread_;  // last: starts when everything else is ready
};

}  // namespace komumikacna::outlets
