// kovraf-collect beside a fleet of simulated controllers, as a site runs it: a watch list of one
// Modbus and one SNMP value of each controller, every controller trapping and pushing to it
// every 10 s, and a real Prometheus scraping its /metrics every 5 s. Beside it in the same run,
// and scraped by the same Prometheus, Debian's prometheus-snmp-exporter reads the same SNMP
// value of every controller every 10 s, so that the two cost the same machine at the same
// time. After a warm-up it measures for a while and prints each figure beside its goal.
//
// With --influx and --mqtt the collector also writes to an influxd and publishes to a mosquitto
// of the run's own: what they got against what it counted, how long a sample took to get
// there, an outage of each server (what the spool held and how fast it drained), and each
// server's own rate beside it (curl posting the same batches, mosquitto_pub the same messages).
//
//   build/src/sim/collect_fleet [--count N] [--interval S] [--seconds T] [--no-exporter]
//       [--influx] [--mqtt] [--outage-seconds S]
//
// Runs in a network namespace of its own (root): nothing leaves its loopback.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "influx_server.h"
#include "komumikacna/outlets/influx_lines.h"
#include "komumikacna/settings.h"
#include "mqtt_broker.h"
#include "run_program.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::RunProgram;

// The watch list and the exporter's module both use this OID, so the collector and the exporter
// read the same value of each controller and their CPU per value can be compared.
constexpr char kSnmpOid[] = "1.3.6.1.4.1.38783.3.1.0";
// WatchListText tells the collector to listen here, and Prometheus, CollectorCounts and TimeFetch
// all read from here, so the address has one definition.
constexpr char kMetricsAddress[] = "127.0.0.1:9464";
constexpr char kPrometheusAddress[] = "127.0.0.1:9090";
constexpr char kExporterAddress[] = "127.0.0.1:9116";
constexpr char kPrometheusPath[] = "/usr/bin/prometheus";
constexpr char kExporterPath[] = "/usr/bin/prometheus-snmp-exporter";
// What Prometheus asks a target for: OpenMetrics first.
constexpr char kPrometheusAccept[] =
    "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
    "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";
// Also the length of time per exporter value in main's CPU comparison. That holds because
// PrometheusConfigText scrapes the exporter every 10 s, so a change here needs the same change
// there.
constexpr int kTrapSeconds = 10;  // the simulator's interval between traps and pushes
constexpr auto kWarmUp = 10s;
constexpr auto kStartBudget = 60s;  // everything started and answering, together
constexpr auto kStopLimit = 5s;     // SIGTERM, then SIGKILL
// A simulated controller holds a descriptor per protocol and the collector's Modbus
// connection; a process needs some more of its own.
constexpr rlim_t kDescriptorsPerController = 5;
constexpr rlim_t kDescriptorsBeside = 1024;
// The outlets (--influx, --mqtt) and the servers' own rates beside them.
constexpr char kInfluxDatabase[] = "t";  // InfluxServer's write URL names it
// Kept apart from the collector's own database, so that the lines posted by InfluxAnchor do not
// enter the point counts that are compared with what the collector sent.
constexpr char kAnchorDatabase[] = "anchor";
constexpr char kMqttPrefix[] = "kovraf";
constexpr char kSubscriberId[] = "collect-fleet-subscriber";
// RunOutage uses the same number as its sign of renewed delivery: the queue has to fall by more
// than one batch below its highest reading.
constexpr std::size_t kAnchorBatchLines = 5000;  // as the InfluxDB outlet batches
// Caps the work of both anchors after a long outage. InfluxAnchor also limits itself to 200
// batches, which at 5,000 lines each is this same million.
constexpr std::size_t kAnchorMostRecords = 1'000'000;
// Enough variety for MqttAnchor, which goes through the kept payloads again and again until it has
// sent the number it was asked for.
constexpr std::size_t kKeptPayloads = 2000;
// Counted from the moment the server is told to start, so the server's own start-up time is part
// of it.
constexpr auto kDrainLimit = 600s;

// The defaults are a run of 1,000 controllers at one poll of each value per second, which makes
// 2,000 polls due per second. The outage length matters only when an outlet is asked for.
struct Options {
  int count = 1000;
  int interval_s = 1;
  int seconds = 60;
  bool exporter = true;
  bool influx = false;
  bool mqtt = false;
  int outage_s = 300;
};

// Returns nothing for an unknown option, a missing value or a number out of range, and main then
// prints the usage. When an option is repeated, the last one wins.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--no-exporter") {
      options.exporter = false;
      continue;
    }
    // The flags are handled before the check for a following argument, since they take no value
    // and may stand last on the command line.
    if (argument == "--influx" || argument == "--mqtt") {
      (argument == "--influx" ? options.influx : options.mqtt) = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    // Text that is not a number becomes 0 here, and 0 lies below the lower limit of every numeric
    // option, so "--count abc" is refused by the range check below.
    const int value = std::atoi(argv[++i]);
    if (argument == "--count") {
      options.count = value;
    } else if (argument == "--interval") {
      options.interval_s = value;
    } else if (argument == "--seconds") {
      options.seconds = value;
    } else if (argument == "--outage-seconds") {
      options.outage_s = value;
    } else {
      return std::nullopt;
    }
  }
  if (options.count < 1 || options.count > 10000 || options.interval_s < 1 ||
      options.interval_s > 3600 || options.seconds < 10 || options.seconds > 3600 ||
      options.outage_s < 5 || options.outage_s > 3600) {
    return std::nullopt;
  }
  return options;
}

// A directory of this run's files, removed with all it holds at the end.
class TempDir {
 public:
  // mkdtemp replaces the X characters in place, which is why the pattern is a local array and not
  // a pointer to a literal. On failure path_ stays empty, and main checks for that before it
  // writes anything.
  TempDir() {
    char pattern[] = "/tmp/collect-fleet-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  // A copy would remove the same directory a second time, and the first removal would come while
  // the other object still needs it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The overload with an error code is used because a destructor must not throw; files that cannot
  // be removed are left behind without a message.
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The file ends up readable and writable by its owner alone.
bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The stream keeps its failure state after close, so one test here covers a failed open, a
  // failed write and a failed final flush.
  return static_cast<bool>(out);
}

// The simulator's controllers: consecutive addresses from 127.0.0.2.
std::string ControllerAddress(int index) {
  const std::uint32_t address = (127u << 24) + 2u + static_cast<std::uint32_t>(index);
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The outlets' URLs are empty for those not asked for.
std::string WatchListText(const Options& options, const std::string& influx_url,
                          const std::string& mqtt_url) {
  // Two rows are written per controller, T for Modbus and S for SNMP, numbered alike.
  // InfluxVisibility picks its rows by these names, and the ports must agree with those main hands
  // to the simulators and with the receivers below.
  const std::string interval = std::to_string(options.interval_s * 1000);
  std::string text = "rows:\n";
  for (int i = 0; i < options.count; ++i) {
    const std::string device = ControllerAddress(i);
    text += "  - name: T" + std::to_string(i) + "\n    device: " + device +
            "\n    port: 1502\n    interval_ms: " + interval +
            "\n    modbus: { function: 3, register: 1005, format: int16 }\n";
    text += "  - name: S" + std::to_string(i) + "\n    device: " + device +
            "\n    port: 1161\n    interval_ms: " + interval + "\n    snmp: { oid: " + kSnmpOid +
            ", version: v2c }\n";
  }
  text += "receivers:\n  traps: { port: 1162 }\n  pushes: { port: 1080 }\n";
  text += std::string("outlets:\n  metrics: ") + kMetricsAddress + "\n";
  // The relative name has to end up under the run's directory, since RunOutlets measures the
  // folders spool/influx and spool/mqtt there.
  if (!influx_url.empty() || !mqtt_url.empty()) text += "  spool: spool\n";
  if (!influx_url.empty()) text += "  influx:\n    url: " + influx_url + "\n";
  if (!mqtt_url.empty()) {
    text += "  mqtt:\n    url: " + mqtt_url + "\n    prefix: " + kMqttPrefix + "\n";
  }
  return text;
}

// The exporter's module for the one OID, in the configuration format of its version 0.21:
// modules at the top level, each with its own auth.
std::string ExporterConfigText() {
  // The community comes from the program's own default, so the exporter asks with the same one
  // that the watch list leaves unsaid. The module's name must match the module parameter in
  // PrometheusConfigText.
  return std::string("kovraf:\n  get:\n    - ") + kSnmpOid +
         "\n  metrics:\n    - name: kovraf_temperature_tenths\n      oid: " + kSnmpOid +
         "\n      type: gauge\n      help: The controller's temperature in tenths of a degree.\n"
         "  version: 2\n  timeout: 5s\n  auth:\n    community: " +
         komumikacna::DefaultReadCommunity() + "\n";
}

std::string PrometheusConfigText(const Options& options) {
  std::string text = std::string(
                         "global:\n  scrape_interval: 5s\n  scrape_timeout: 5s\n"
                         "scrape_configs:\n  - job_name: kovraf\n    static_configs:\n"
                         "      - targets: ['") +
                     kMetricsAddress + "']\n";
  // Without the exporter Prometheus scrapes the collector alone, and main leaves out every figure
  // that needs the snmp job.
  if (!options.exporter) return text;
  text +=
      "  - job_name: snmp\n    scrape_interval: 10s\n    scrape_timeout: 10s\n"
      "    metrics_path: /snmp\n    params:\n      module: [kovraf]\n"
      "    static_configs:\n      - targets:\n";
  for (int i = 0; i < options.count; ++i) text += "        - " + ControllerAddress(i) + ":1161\n";
  text += std::string(
              "    relabel_configs:\n"
              "      - source_labels: [__address__]\n        target_label: __param_target\n"
              "      - source_labels: [__param_target]\n        target_label: instance\n"
              "      - target_label: __address__\n        replacement: ") +
          kExporterAddress + "\n";
  return text;
}

// Raises the descriptor limit that every process started here inherits: the simulator holds
// a few per controller, the collector one or two per row's device. As root the hard limit
// rises too; else the soft one goes as far as the hard one allows.
rlim_t RaiseDescriptorLimit(rlim_t wanted) {
  // Returns the soft limit in force at the end, which main uses to decide how many simulators it
  // needs; 0 means that it could not be read. With a hard limit of 4096 and 6024 wanted, a process
  // that may not raise the hard limit gets 4096.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_max < wanted) {
    rlimit raised{wanted, wanted};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return wanted;
  }
  // Reached also when the hard limit already suffices. The soft limit then goes all the way up to
  // it, so the result can be larger than what was wanted.
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  // Read back and not assumed, so that a refused change shows in the returned number.
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Runs curl with the given arguments and returns its output, or nothing on any failure. The -f
// option turns an HTTP error status into a failing exit code, so callers need not look at the
// status themselves.
std::optional<std::string> Curl(std::vector<std::string> arguments) {
  // The first element is the program's own name, as RunProgram is given a whole argument vector.
  // The proxy is bypassed since every address is on the loopback of this namespace, and curl's
  // limit of 10 s ends it before the 15 s of RunProgram.
  arguments.insert(arguments.begin(), {"curl", "-sf", "--noproxy", "*", "--max-time", "10"});
  const auto result = RunProgram("/usr/bin/curl", std::move(arguments), {}, 15s);
  if (result.exit_code != 0) return std::nullopt;
  return result.output;
}

// Prometheus's one value of `query` now, as its HTTP API gives it.
std::optional<double> PrometheusValue(const std::string& query) {
  // The query is sent URL-encoded by curl, so the braces, quotes and brackets of PromQL can be
  // written plainly by the caller.
  const auto body = Curl({"-G", "--data-urlencode", "query=" + query,
                          std::string("http://") + kPrometheusAddress + "/api/v1/query"});
  if (!body) return std::nullopt;
  // Matches the pair of time and quoted value, such as "value":[1800000000.5,"0.012"], and takes
  // the quoted part. A query with no result has no such pair and gives nothing. Only the first
  // match is read, so a query should yield a single series.
  static const std::regex value(R"re("value":\[[0-9.]+,"([^"]*)"\])re");
  std::smatch match;
  if (!std::regex_search(*body, match, value)) return std::nullopt;
  return std::strtod(match[1].str().c_str(), nullptr);
}

// User plus system time of the process and its threads, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The process name in parentheses may itself hold spaces or parentheses, so fields are counted
  // from the last closing one. Two characters further on starts field 3, the state.
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long ticks = 0;
  // The numbering follows the one of /proc, where field 14 is user time and field 15 system time,
  // both in clock ticks. With 100 ticks per second, 450 and 150 ticks make 6 s.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status, in KiB.
long StatusKiB(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The key has to include the colon, as in "VmRSS:". atol skips the blanks after it and stops
    // at the unit, so "VmRSS:   51200 kB" gives 51200. Without such a line, or without the
    // process, the result is -1.
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// What the collector's /metrics counted so far, in the format Prometheus asks for.
struct Counts {
  // Running totals since the collector started, so a window's figures are the difference of two
  // readings. The queue below is the exception, a level at the moment of reading.
  double due = 0, done = 0, failed = 0, traps = 0, pushes = 0;
  double queue = 0, dropped = 0;  // records waiting for the outlets; what they let go
  std::map<double, double> lateness;  // cumulative, by upper bound
  std::size_t body_bytes = 0;
};

std::optional<Counts> CollectorCounts() {
  const auto body =
      Curl({"-H", kPrometheusAccept, std::string("http://") + kMetricsAddress + "/metrics"});
  // OpenMetrics text ends with this marker. A body without it was cut short or came in another
  // format, and its sums would be too low, so it counts as no answer.
  if (!body || !body->ends_with("# EOF\n")) return std::nullopt;
  Counts counts;
  counts.body_bytes = body->size();
  // Maps a metric's name to the member it adds to; a further counter needs one line here and one
  // member in Counts.
  const std::map<std::string_view, double Counts::*> sums = {
      {"kovraf_polls_due_total", &Counts::due},
      {"kovraf_polls_done_total", &Counts::done},
      {"kovraf_poll_errors_total", &Counts::failed},
      {"kovraf_traps_total", &Counts::traps},
      {"kovraf_pushes_total", &Counts::pushes},
      {"kovraf_outlet_queue", &Counts::queue},
      {"kovraf_dropped_samples_total", &Counts::dropped}};
  constexpr std::string_view kBucket = "kovraf_poll_lateness_seconds_bucket{le=\"";
  std::string_view rest = *body;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    // Takes what follows the last space as the value, which fits sample lines that carry neither a
    // timestamp nor an exemplar.
    const double value =
        std::strtod(std::string(line.substr(line.rfind(' ') + 1)).c_str(), nullptr);
    if (line.starts_with(kBucket)) {
      const std::string bound(
          line.substr(kBucket.size(), line.find('"', kBucket.size()) - kBucket.size()));
      // The bound "+Inf" becomes infinity, which sorts after every other key. The last entry of
      // the map is therefore the count of all polls, and main relies on that.
      counts.lateness[std::strtod(bound.c_str(), nullptr)] = value;
      continue;
    }
    // The name ends at the first brace or space, so series that differ only in their labels add
    // up. That is why the queue figure is one sum over both outlets.
    const auto found = sums.find(line.substr(0, line.find_first_of("{ ")));
    if (found != sums.end()) counts.*(found->second) += value;
  }
  return counts;
}

// Times of one fetch of the collector's /metrics as curl sees them: the first byte (the
// exposition rendered) and the whole body, in seconds.
struct FetchTimes {
  double first_byte = 0, total = 0;
};

std::optional<FetchTimes> TimeFetch() {
  const auto times =
      Curl({"-o", "/dev/null", "-H", kPrometheusAccept, "-w", "%{time_starttransfer} %{time_total}",
            std::string("http://") + kMetricsAddress + "/metrics"});
  FetchTimes fetch;
  // Both numbers must be there, else the fetch counts as failed and is not reported as 0 ms.
  if (!times || std::sscanf(times->c_str(), "%lf %lf", &fetch.first_byte, &fetch.total) != 2) {
    return std::nullopt;
  }
  return fetch;
}

// Reads what a child wrote so that its pipe never fills; keeps the count and the last line.
struct Drained {
  std::size_t lines = 0;
  std::string last;
};

// Accepts a null child because main's list has an entry for the exporter even when the run goes
// without it.
void Drain(ChildProcess* child, Drained& drained) {
  if (child == nullptr) return;
  child->TakeLines([&](std::string_view line) {
    ++drained.lines;
    drained.last = line;
  });
}

// Polls the condition about four times a second and empties the children's pipes in between, since
// a child blocked on a full pipe would not finish starting. The condition is tested before the
// deadline, so one that already holds succeeds even when the time is up. A slow condition can
// overrun the deadline by its own length.
template <class Condition>
bool WaitUntil(Condition condition, Clock::time_point deadline,
               const std::vector<std::pair<ChildProcess*, Drained*>>& children) {
  while (!condition()) {
    for (const auto& [child, drained] : children) Drain(child, *drained);
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(250ms);
  }
  return true;
}

// The text of the miss is built by the caller before the call, also when the goal is met, so its
// arithmetic has to be valid in both cases.
std::string Goal(bool met, const std::string& missed_by) {
  return met ? "met" : "missed by " + missed_by;
}

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// ---- the InfluxDB and MQTT outlets (--influx, --mqtt)


std::int64_t WallMs() {
  // Wall time and not the steady clock, because it is compared with the times in the collector's
  // samples and with the window set from them.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "2027-01-03T02:36:40.564Z" in ms since the epoch; nothing when it reads otherwise.
std::optional<std::int64_t> IsoMs(std::string_view text) {
  std::tm tm{};
  int ms = 0;
  // sscanf must convert all seven numbers. The last is read as a whole number of milliseconds, so
  // the fraction needs its three digits: ".564" is 564 ms.
  if (std::sscanf(std::string(text).c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon,
                  &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7) {
    return std::nullopt;
  }
  // The tm structure counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0.
  // timegm then reads the fields as UTC, where mktime would shift them by the local time zone.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

// Takes its own copy to sort, so the caller's list keeps its order. An empty list gives 0, which
// callers must tell from a real 0.
double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank, with no interpolation: for 5 values and 0.5, the ceiling of 2.5 is 3 and the
  // third smallest is returned at index 2. The clamp on the next line keeps fractions of 0 and 1
  // within the list.
  const auto at =
      static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, at == 0 ? 0 : at - 1)];
}

// What a mosquitto_sub on PREFIX/# got: each seq once or more, and how long the messages
// of the measured window took from their "time" to their arrival (mosquitto_sub's clock).
struct SubscriberTally {
  // messages is the sum of distinct and duplicates; retained copies are counted apart and are part
  // of neither.
  std::uint64_t messages = 0, distinct = 0, duplicates = 0, max_seq = 0, retained = 0;
  std::vector<double> latencies_ms;
};

// mosquitto_sub with a persistent session, read by a thread of its own so that its pipe never
// fills while the main thread sleeps. Stop and Start again around the broker's outage: the
// broker keeps what comes meanwhile for the session.
class FleetSubscriber {
 public:
  explicit FleetSubscriber(int port) : port_(port) {}
  ~FleetSubscriber() { Stop(); }
  FleetSubscriber(const FleetSubscriber&) = delete;
  FleetSubscriber& operator=(const FleetSubscriber&) = delete;

  // Must not be called while the reader still runs, since assigning to a joinable std::thread ends
  // the program. After an outage a Stop comes first. The tally and the seen numbers are kept
  // across restarts, so a message delivered again still shows as a duplicate.
  void Start() {
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }
  // Returns once the reader has stopped mosquitto_sub and read the rest of its output. A second
  // call does nothing more, so the destructor can follow an explicit Stop.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Until a probe published now comes back: then it subscribes.
  bool Ready() {
    // A probe published before the subscription exists is lost, hence a new one on each attempt,
    // up to 25 with half a second of waiting after each. Late probes do no harm, as Take sorts
    // them out before it counts.
    for (int attempt = 0; attempt < 25; ++attempt) {
      RunProgram(testing_support::kMosquittoPub,
                 {"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port_), "-q", "1",
                  "-t", std::string(kMqttPrefix) + "/fleet-probe", "-m", "probe"},
                 {}, 5s);
      for (int wait = 0; wait < 10; ++wait) {
        if (probed_) return true;
        std::this_thread::sleep_for(50ms);
      }
    }
    return false;
  }
  // Both ends change under the lock that Take holds while it compares, so a message is judged by
  // one whole window.
  void SetWindow(std::int64_t from_ms, std::int64_t to_ms) {
    std::lock_guard guard(lock_);
    window_from_ms_ = from_ms;
    window_to_ms_ = to_ms;
  }
  SubscriberTally Tally() const {
    std::lock_guard guard(lock_);
    return tally_;
  }
  std::vector<std::string> Payloads() const {
    std::lock_guard guard(lock_);
    return payloads_;
  }

 private:
  void Run() {
    // The -c option with a fixed client id makes the session persistent, and QoS 1 makes the
    // broker queue messages for it while this process is away. The format prints the retain flag,
    // the arrival time, the topic and the payload with tabs between them, in the order that Take
    // expects.
    ChildProcess sub(testing_support::kMosquittoSub,
                     {"-h", "127.0.0.1", "-p", std::to_string(port_), "-t",
                      std::string(kMqttPrefix) + "/#", "-q", "1", "-c", "-i", kSubscriberId,
                      "-F", "%r\t%U\t%t\t%p"});
    const auto take = [&](std::string_view line) { Take(line); };
    while (!stop_) {
      // The short pause keeps the loop from spinning should the wait return without having waited,
      // and the limit of 100 ms lets a Stop take effect soon.
      if (!sub.WaitForLine("\n", 100ms)) std::this_thread::sleep_for(10ms);
      sub.TakeLines(take);
    }
    sub.Stop(5s);
    // What arrived between the last round and the end of the process is still in the pipe; without
    // this it would be counted as missing.
    sub.TakeLines(take);
  }

  void Take(std::string_view line) {
    std::string_view fields[4];
    // Cuts off the first three fields at their tabs and leaves the rest as the payload, so a tab
    // inside a payload does no damage. Lines with fewer fields are dropped.
    for (int i = 0; i < 3; ++i) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) return;
      fields[i] = line.substr(0, tab);
      line.remove_prefix(tab + 1);
    }
    fields[3] = line;
    if (fields[3] == "probe") {
      probed_ = true;
      return;
    }
    // Status topics carry no sample, trap or push, so counting them would put more messages here
    // than RecordsMade gives.
    if (fields[2].ends_with("/status")) return;
    std::lock_guard guard(lock_);
    // A retained copy is the broker's answer to a new subscription, not a publication.
    if (fields[0] == "1") {
      ++tally_.retained;
      return;
    }
    const std::string payload(fields[3]);
    const std::uint64_t seq = testing_support::SeqOf(payload);
    // The number is used as an index into a bit vector, so it is bounded: 2^28 bits alone take 32
    // MiB. Number 0 is not counted as a record.
    if (seq == 0 || seq > (1u << 28)) return;
    ++tally_.messages;
    // Doubling keeps growth cheap as the numbers climb: with 6 entries, number 6 grows the vector
    // to 12, so number 7 needs no growth. A jump far ahead grows it to just that number plus one.
    if (seen_.size() <= seq) seen_.resize(std::max<std::size_t>(seq + 1, 2 * seen_.size()));
    if (seen_[seq]) {
      ++tally_.duplicates;
    } else {
      seen_[seq] = true;
      ++tally_.distinct;
    }
    tally_.max_seq = std::max(tally_.max_seq, seq);
    // The first payloads received are kept, duplicates among them, as material for MqttAnchor.
    if (payloads_.size() < kKeptPayloads) payloads_.push_back(payload);
    const std::size_t time_at = payload.find("\"time\":\"");
    if (time_at == std::string::npos) return;
    // Skips the 8 characters of the key with its quotes and colon, up to the first digit of the
    // time.
    const std::optional<std::int64_t> time_ms =
        IsoMs(std::string_view(payload).substr(time_at + 8));
    const double arrived_ms = std::strtod(std::string(fields[1]).c_str(), nullptr) * 1000;
    // Judged by the sample's own time and not by its arrival, so a message from late in the window
    // still counts when it arrives after the window's end, with its full delay.
    if (time_ms && *time_ms >= window_from_ms_ && *time_ms < window_to_ms_) {
      tally_.latencies_ms.push_back(arrived_ms - static_cast<double>(*time_ms));
    }
  }

  int port_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> probed_{false};
  mutable std::mutex lock_;
  SubscriberTally tally_;
  std::vector<bool> seen_;
  std::vector<std::string> payloads_;
  // With both ends at the largest value no message falls in the window, so those of the warm-up
  // leave no latencies until SetWindow is called.
  std::int64_t window_from_ms_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t window_to_ms_ = std::numeric_limits<std::int64_t>::max();
};

// Asking for epoch=ms makes the server give times as numbers of milliseconds, which the callers
// read as numbers and compare with WallMs.
std::optional<std::string> InfluxQuery(const testing_support::InfluxServer& influx,
                                       const std::string& database, const std::string& query) {
  return Curl({"-G", influx.Url("/query"), "--data-urlencode", "db=" + database,
               "--data-urlencode", "q=" + query, "--data-urlencode", "epoch=ms"});
}

// Points of a measurement: count(*) counts each field, and every point has the most
// frequent one at least (a sample's value; a trap's sysUpTime; a push's every number).
std::optional<double> InfluxPoints(const testing_support::InfluxServer& influx,
                                   const std::string& measurement) {
  const auto answer =
      InfluxQuery(influx, kInfluxDatabase, "SELECT count(*) FROM \"" + measurement + "\"");
  if (!answer) return std::nullopt;
  const testing_support::Json result = testing_support::JsonReader(*answer).Read()["results"][0];
  // An answer whose first result is not an object gives nothing, so a failed question is told
  // apart from a measurement with 0 points.
  if (!std::holds_alternative<std::map<std::string, testing_support::Json>>(result.value)) {
    return std::nullopt;
  }
  const testing_support::Json values = result["series"][0]["values"][0];
  double most = 0;
  // Column 0 is the time, so the counts start at 1. If one field was counted 300 times and another
  // 120 times, there are taken to be 300 points.
  for (std::size_t i = 1; i < values.Size(); ++i) most = std::max(most, values[i].Number());
  return most;
}

struct InfluxPointCounts {
  double samples = 0, traps = 0, pushes = 0;
  bool ok = false;
};

InfluxPointCounts CountInfluxPoints(const testing_support::InfluxServer& influx) {
  InfluxPointCounts counts;
  const auto samples = InfluxPoints(influx, "kovraf");
  const auto traps = InfluxPoints(influx, "snmp_trap");
  const auto pushes = InfluxPoints(influx, "push");
  // A failed question leaves 0 in its count, so this flag is what tells "not measured" from real
  // zeros.
  counts.ok = samples && traps && pushes;
  counts.samples = samples.value_or(0);
  counts.traps = traps.value_or(0);
  counts.pushes = pushes.value_or(0);
  return counts;
}

// When a few rows' newest points became visible in InfluxDB: asked every 200 ms, a row's
// newest time that moved on since the last answer was not visible at the last question and
// is at this answer; the figure is the answer's arrival minus the sample's time, an upper
// bound within one round of questions.
class InfluxVisibility {
 public:
  void Ask(const testing_support::InfluxServer& influx, std::int64_t window_from_ms) {
    // The pattern matches T0 to T9 and S0 to S9, at most 20 rows, so the questions stay cheap
    // whatever the size of the fleet.
    const auto answer = InfluxQuery(
        influx, kInfluxDatabase,
        "SELECT last(value) FROM kovraf WHERE time > now() - 1m AND \"name\" =~ /^[TS][0-9]$/ "
        "GROUP BY \"name\"");
    // Taken as soon as the answer is in and before it is parsed, so that the parsing does not add
    // to the latency.
    const double now_ms = static_cast<double>(WallMs());
    if (!answer) return;
    const testing_support::Json series =
        testing_support::JsonReader(*answer).Read()["results"][0]["series"];
    for (std::size_t i = 0; i < series.Size(); ++i) {
      const std::string name = series[i]["tags"]["name"].Text();
      const double time_ms = series[i]["values"][0][0].Number();
      const auto known = newest_.find(name);
      // The first sight of a row only sets its starting point, since nothing tells how long that
      // point had been visible. A point from before the window is remembered too, but gives no
      // latency.
      if (known != newest_.end() && time_ms > known->second &&
          time_ms >= static_cast<double>(window_from_ms)) {
        latencies_ms_.push_back(now_ms - time_ms);
      }
      newest_[name] = time_ms;
    }
  }
  const std::vector<double>& Latencies() const { return latencies_ms_; }

 private:
  std::map<std::string, double> newest_;
  std::vector<double> latencies_ms_;
};

// The bytes of a folder's files: as their sizes say, and as the blocks they hold on disk.
struct FolderBytes {
  std::uint64_t apparent = 0, on_disk = 0;
};

FolderBytes FolderSize(const std::filesystem::path& folder) {
  FolderBytes bytes;
  std::error_code error;
  // Walks with error codes because the collector creates and deletes spool files meanwhile, and an
  // entry that vanishes must not throw. A missing folder gives 0, and an error on the way ends the
  // walk with the sums so far.
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // lstat looks at the entry itself, so links are not followed, and a file that is gone by now
    // is skipped.
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    bytes.apparent += static_cast<std::uint64_t>(status.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's block size, so a sparse or
    // preallocated file can differ from its apparent size in either direction.
    bytes.on_disk += static_cast<std::uint64_t>(status.st_blocks) * 512;
  }
  return bytes;
}

// What a server's outage left in the spool and how it drained.
struct Outage {
  // The largest readings during the outage and the drain together. The records and the two sizes
  // are maxima of their own and need not come from the same moment.
  double peak_records = 0;
  FolderBytes peak_bytes;
  double restart_s = 0;          // the server answering again after its start
  double first_delivery_s = -1;  // the queue falling after the restart
  double drain_s = -1;           // the queue back to its live level after the restart
  double delivered = 0;          // records delivered from the restart until drained
  // Counts only the time from the first renewed delivery, so that the server's start and the
  // collector's wait before its next try do not lower the rate. With 639,900 records, delivery
  // from 2 s and drained at 22 s, it is 639,900 / 20 = 31,995 per second. It is 0 when the queue
  // did not drain or the span is empty.
  double rate() const {
    const double span = drain_s - std::max(0.0, first_delivery_s);
    return drain_s > 0 && span > 0 ? delivered / span : 0;
  }
};

// Records made for each outlet: a sample per answered poll, a line or message per trap and push.
double RecordsMade(const Counts& counts) {
  // Polls that failed are among those done but made no sample, so they are taken off. With 1,000
  // done, 10 failed, 100 traps and 100 pushes, each outlet should get 1,190 records.
  return counts.done - counts.failed + counts.traps + counts.pushes;
}

// Prints for example "119990/120000 (99.992 %)"; the percentage is left out when the whole is 0.
std::string Ratio(double part, double whole) {
  return Fixed(part, 0) + "/" + Fixed(whole, 0) +
         (whole > 0 ? " (" + Fixed(100 * part / whole, 3) + " %)" : "");
}

// What the outlets' part of the run needs of the rest.
struct OutletRun {
  const Options& options;
  const std::filesystem::path& dir;
  testing_support::InfluxServer* influx;
  testing_support::Broker* broker;
  FleetSubscriber* subscriber;
  std::vector<std::unique_ptr<testing_support::SimProcess>>& sims;
  const std::vector<std::pair<ChildProcess*, Drained*>>& children;
  double live_queue;  // the most the queue held in the window
  double collector_percent;
  double window_s;
  const std::vector<double>& influx_latencies_ms;
};

void DrainAll(const OutletRun& run) {
  for (const auto& [child, drained] : run.children) Drain(child, *drained);
}

// Stops a server for the outage, starts it again and follows the queue back to its live
// level: every second while it is down, every 250 ms while it drains.
template <class StopServer, class StartServer>
Outage RunOutage(const OutletRun& run, const char* name, StopServer stop_server,
                 StartServer start_server, const std::filesystem::path& spool_folder) {
  // Needs the collector to be running and live_queue to be measured already. Without a successful
  // restart or a drain in time, drain_s stays at -1, which PrintOutage and DrainGoal read as no
  // result.
  Outage outage;
  // Each note walks the spool folder, so its size is sampled as often as the counters: every
  // second while the server is down, more often while it drains.
  const auto note = [&](const Counts& counts) {
    outage.peak_records = std::max(outage.peak_records, counts.queue);
    const FolderBytes bytes = FolderSize(spool_folder);
    outage.peak_bytes.apparent = std::max(outage.peak_bytes.apparent, bytes.apparent);
    outage.peak_bytes.on_disk = std::max(outage.peak_bytes.on_disk, bytes.on_disk);
  };
  std::printf("outage of %s:  stopped for %d s (load %s)\n", name, run.options.outage_s,
              LoadAverage().c_str());
  std::fflush(stdout);
  stop_server();
  const auto down_until = Clock::now() + std::chrono::seconds(run.options.outage_s);
  while (Clock::now() < down_until) {
    DrainAll(run);
    if (const auto counts = CollectorCounts()) note(*counts);
    // The last sleep is cut to what is left of the outage, so that the server is started again on
    // time.
    std::this_thread::sleep_for(std::min<Clock::duration>(1s, down_until - Clock::now()));
  }
  // Read before the server is back, so that nothing can have been delivered yet and this reading
  // can serve as the starting point for the records delivered.
  const std::optional<Counts> at_restart = CollectorCounts();
  const auto restarted = Clock::now();
  const bool started = start_server();
  outage.restart_s = std::chrono::duration<double>(Clock::now() - restarted).count();
  if (!started || !at_restart) {
    std::printf("outage of %s:  it did not start again\n", name);
    return outage;
  }
  note(*at_restart);
  double highest = at_restart->queue;
  // The live level is the most the queue held in normal running. The floor of 100 keeps the test
  // reachable when that level was close to 0, as new records keep coming in.
  const double drained_level = std::max(run.live_queue, 100.0);
  while (Clock::now() - restarted < kDrainLimit) {
    DrainAll(run);
    std::this_thread::sleep_for(250ms);
    const std::optional<Counts> counts = CollectorCounts();
    if (!counts) continue;
    note(*counts);
    const double since = std::chrono::duration<double>(Clock::now() - restarted).count();
    // The queue may go on growing after the restart until the collector reconnects, so the fall is
    // measured from the highest reading and not from the one at the restart.
    highest = std::max(highest, counts->queue);
    // A batch's worth below the highest: delivering again.
    if (outage.first_delivery_s < 0 && counts->queue < highest - kAnchorBatchLines) {
      outage.first_delivery_s = since;
    }
    if (counts->queue <= drained_level) {
      outage.drain_s = since;
      // What was waiting at the restart, plus what was made since, minus what still waits. With
      // 600,000 waiting, 40,000 made during the drain and 100 left, 639,900 were delivered.
      outage.delivered = at_restart->queue + RecordsMade(*counts) - RecordsMade(*at_restart) -
                         counts->queue;
      break;
    }
  }
  return outage;
}

void PrintOutage(const char* name, const Outage& outage, double live_queue) {
  std::printf(
      "spool of %s:   peak %.0f records waiting (kovraf_outlet_queue, both outlets), peak "
      "%.1f MiB in its folder (%.1f MiB on disk, a walk each second)\n",
      name, outage.peak_records, static_cast<double>(outage.peak_bytes.apparent) / (1 << 20),
      static_cast<double>(outage.peak_bytes.on_disk) / (1 << 20));
  if (outage.drain_s < 0) {
    std::printf("drain of %s:   not back to %.0f records within %lld s\n", name,
                std::max(live_queue, 100.0), static_cast<long long>(kDrainLimit.count()));
    return;
  }
  std::printf(
      "drain of %s:   answering %.1f s after its start; delivering again after %.2f s; queue "
      "back to its live level (<= %.0f) after %.2f s: %.0f records in %.2f s = %.0f records/s\n",
      name, outage.restart_s, outage.first_delivery_s, std::max(live_queue, 100.0),
      outage.drain_s, outage.delivered, outage.drain_s - std::max(0.0, outage.first_delivery_s),
      outage.rate());
}

// mosquitto_pub -l -q 1 publishing `count` of the captured payloads over one connection, timed
// until a subscriber of its own has them all (as the collector's drain is): messages/s,
// nothing when it failed. Its standard input comes in runs of 5,000 lines, each once the
// previous one arrived: Debian's mosquitto 2.0.11 drops a client that sends some 12,000 QoS 1
// messages at once ("disconnected due to out of memory").
std::optional<double> MqttAnchor(const OutletRun& run, std::size_t count) {
  constexpr std::size_t kRun = 5000;
  // Needs messages that the subscriber has already received, so it can run only after the outlet
  // has delivered some.
  const std::vector<std::string> payloads = run.subscriber->Payloads();
  if (payloads.empty() || count == 0) return std::nullopt;
  const std::string port = std::to_string(run.broker->Port());
  // Subscribes to a topic outside the collector's prefix, so FleetSubscriber does not see these
  // messages and its tally stays right.
  ChildProcess sub(testing_support::kMosquittoSub,
                   {"-h", "127.0.0.1", "-p", port, "-t", "anchor/fleet", "-q", "1", "-F", "%p"});
  std::size_t got = 0;
  // More than one probe may have been sent, and a late one can still arrive among the payloads, so
  // probes are left out by their text.
  const auto count_lines = [&](std::string_view line) {
    if (line != "probe") ++got;
  };
  bool subscribed = false;
  for (int attempt = 0; attempt < 25 && !subscribed; ++attempt) {
    // A probe is the proof that the subscription stands; messages published earlier would be lost
    // and the run below would wait for them in vain.
    RunProgram(testing_support::kMosquittoPub,
               {"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-q", "1", "-t", "anchor/fleet",
                "-m", "probe"},
               {}, 5s);
    subscribed = sub.WaitForLine("probe", 200ms);
  }
  if (!subscribed) return std::nullopt;
  sub.TakeLines([](std::string_view) {});
  int in[2];
  // Both ends close on exec, so the publisher inherits no copy of the writing end. Otherwise
  // closing it here would not give the publisher its end of input, and it would wait on.
  if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> arguments = {"mosquitto_pub", "-h", "127.0.0.1", "-p", port,
                                        "-q", "1", "-t", "anchor/fleet", "-l"};
  std::vector<char*> argv;
  // posix_spawn wants pointers to writable strings, which point into the vector above; it must not
  // change from here on. The list ends with a null pointer.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made on standard input is not marked to close on exec, so it is the one end of the
  // pipe that the publisher keeps.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, testing_support::kMosquittoPub, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its reading end, which leaves the publisher as the only reader.
  close(in[0]);
  const auto started = Clock::now();
  bool arrived = spawned == 0;
  for (std::size_t sent = 0; arrived && sent < count;) {
    std::string text;
    const std::size_t upto = std::min(count, sent + kRun);
    // Adds lines up to the next multiple of 5,000 or the total, starting again with the first
    // payload when the kept ones run out: with 2,000 kept, message 2,000 is payload 0 again.
    for (; sent < upto; ++sent) text += payloads[sent % payloads.size()] + "\n";
    for (std::size_t at = 0; at < text.size();) {
      // A write to a pipe may take only part of the text, so the loop goes on from where the last
      // one ended.
      const ssize_t wrote = write(in[1], text.data() + at, text.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    const auto deadline = Clock::now() + 30s;
    // Each run has 30 s to arrive in full. If it does not, arrived becomes false, no further run
    // is sent and the anchor yields no rate.
    while (got < sent && Clock::now() < deadline) {
      sub.WaitForLine("\n", 100ms);
      sub.TakeLines(count_lines);
    }
    arrived = got >= sent;
  }
  // Taken before the pipe is closed, so that the publisher's own ending does not count as
  // publishing time.
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  close(in[1]);
  int status = 0;
  if (spawned == 0) {
    // Once the input is closed the publisher should end by itself and gets about 5 s for it. When
    // the loop has already collected it, the next waitpid returns -1 and not 0, so no signal goes
    // to a process id that is no longer its own.
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  std::printf(
      "anchor mosquitto_pub:    %zu messages (the subscriber's payloads, %zu kinds) -l -q 1 over "
      "one connection, %zu at a subscriber of its own in %.2f s = %.0f messages/s\n",
      count, payloads.size(), got, seconds, static_cast<double>(got) / seconds);
  if (!arrived) return std::nullopt;
  return static_cast<double>(got) / seconds;
}

// One curl posting batches of 5,000 of the collector's own sample lines (read back, their
// times moved on per batch) to a database of their own, one connection kept alive: lines/s.
std::optional<double> InfluxAnchor(const OutletRun& run, std::size_t lines) {
  // The collector's own points are read back, so the anchor posts lines of the same tags and
  // values as the outlet wrote.
  const auto answer =
      InfluxQuery(*run.influx, kInfluxDatabase,
                  "SELECT * FROM kovraf LIMIT " + std::to_string(kAnchorBatchLines));
  if (!answer) return std::nullopt;
  const testing_support::Json series =
      testing_support::JsonReader(*answer).Read()["results"][0]["series"][0];
  // Columns are found by name because SELECT * decides their order; the time alone is taken by
  // position, as the first.
  std::map<std::string, std::size_t> column;
  for (std::size_t i = 0; i < series["columns"].Size(); ++i) {
    column[series["columns"][i].Text()] = i;
  }
  const testing_support::Json& rows = series["values"];
  if (rows.Size() == 0 || !column.contains("device") || !column.contains("name") ||
      !column.contains("source") || !column.contains("value")) {
    return std::nullopt;
  }
  const std::size_t batches =
      std::clamp<std::size_t>((lines + kAnchorBatchLines - 1) / kAnchorBatchLines, 1, 200);
  std::string config;
  std::size_t made = 0;
  for (std::size_t b = 0; b < batches; ++b) {
    const auto file = run.dir / ("anchor-" + std::to_string(b) + ".lp");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < rows.Size(); ++i) {
      const testing_support::Json& row = rows[i];
      char value[32];
      // Fifteen significant digits give back a decimal number of that length unchanged and print
      // whole numbers without a fraction.
      std::snprintf(value, sizeof value, "%.15g", row[column["value"]].Number());
      using komumikacna::outlets::EscapeKey;
      // Tag values are escaped as the outlet escapes them, since a space or comma in a device or
      // row name would otherwise split the line.
      out << "kovraf,device=" << EscapeKey(row[column["device"]].Text())
          << ",name=" << EscapeKey(row[column["name"]].Text())
          << ",source=" << EscapeKey(row[column["source"]].Text())
          << " value=" << value << ' '
          << static_cast<std::int64_t>(row[0].Number()) + static_cast<std::int64_t>(b) * 3000
          << '\n';
      ++made;
    }
    // "next" starts a request of its own with its own data. Without it curl would join the files
    // into one body. The options after it have to be given again for each request.
    if (b > 0) config += "next\n";
    config += "url = \"" + run.influx->Url("/write?db=") + kAnchorDatabase +
              "&precision=ms\"\ndata-binary = \"@" + file.string() +
              "\"\noutput = \"/dev/null\"\nwrite-out = \"%{http_code} %{num_connects}\\n\"\n"
              "silent\nnoproxy = \"*\"\n";
  }
  const auto config_file = run.dir / "anchor-curl.conf";
  WriteFile(config_file, config);
  const auto started = Clock::now();
  // A single curl process sends all batches one after the other, so it can keep its connection;
  // the sum of the connections opened is printed to show whether it did.
  const auto result =
      RunProgram("/usr/bin/curl", {"curl", "--keepalive", "-K", config_file.string()}, {}, 600s);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::size_t accepted = 0, connections = 0;
  std::istringstream replies(result.output);
  // Each request wrote one pair, its status and the connections it had to open. InfluxDB answers
  // 204 to a write that it took.
  for (std::string code, connects; replies >> code >> connects;) {
    if (code == "204") ++accepted;
    connections += static_cast<std::size_t>(std::atol(connects.c_str()));
  }
  std::printf(
      "anchor curl:             %zu batches of %zu sample lines, %zu answered 204, over %zu "
      "connection(s) in %.2f s = %.0f lines/s\n",
      batches, rows.Size(), accepted, connections, seconds, static_cast<double>(made) / seconds);
  std::string first_line;
  // Read before the files are removed, for the message about a failure below.
  std::getline(std::ifstream(run.dir / "anchor-0.lp"), first_line);
  for (std::size_t b = 0; b < batches; ++b) {
    std::filesystem::remove(run.dir / ("anchor-" + std::to_string(b) + ".lp"));
  }
  // One refused batch makes the rate worthless as a yardstick, so nothing is returned and the goal
  // reads "not measured".
  if (result.exit_code != 0 || accepted != batches) {
    std::printf("anchor curl:             exit %d, replies begin \"%s\"; the first line \"%s\"\n",
                result.exit_code, result.output.substr(0, 40).c_str(), first_line.c_str());
    return std::nullopt;
  }
  return static_cast<double>(made) / seconds;
}

// The outlet should drain at half the plain client's speed or better. A rate of 21,000 against an
// anchor of 50,000 is 42 % and misses by 8.0 points.
std::string DrainGoal(const Outage& outage, std::optional<double> anchor) {
  if (!anchor || outage.drain_s < 0) return "not measured";
  const double ratio = outage.rate() / *anchor;
  return Fixed(100 * ratio, 1) + " % of the anchor's rate: " +
         Goal(ratio >= 0.5, Fixed(50 - 100 * ratio, 1) + " points");
}

// Works in a fixed order: what arrived in live running, then an outage and an anchor for each
// server in turn, then the stop of the controllers and the final count. It ends the simulators, so
// no live measurement can follow it. Returns false only when the collector's metrics cannot be
// read; a missed goal still returns true.
bool RunOutlets(const OutletRun& run) {
  // So far: what arrived against what the collector counted (a batch or so is under way).
  {
    // What arrived first, then what was sent: what is under way shows as not yet delivered.
    const InfluxPointCounts points =
        run.influx ? CountInfluxPoints(*run.influx) : InfluxPointCounts{};
    const SubscriberTally tally = run.subscriber ? run.subscriber->Tally() : SubscriberTally{};
    const std::optional<Counts> counts = CollectorCounts();
    if (!counts) return false;
    std::printf("load average, outlets:   %s\n", LoadAverage().c_str());
    if (run.influx) {
      std::printf(
          "InfluxDB so far:         points/sent: samples %s, traps %s, pushes %s; %.0f records "
          "waiting\n",
          Ratio(points.samples, counts->done - counts->failed).c_str(),
          Ratio(points.traps, counts->traps).c_str(), Ratio(points.pushes, counts->pushes).c_str(),
          counts->queue);
      const std::vector<double>& latencies = run.influx_latencies_ms;
      std::printf(
          "InfluxDB visibility:     p50 %.0f ms, p99 %.0f ms, max %.0f ms over %zu points of 20 "
          "rows (asked every 200 ms: answer's arrival - the sample's time)\n",
          Percentile(latencies, 0.5), Percentile(latencies, 0.99),
          latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
          latencies.size());
    }
    if (run.subscriber) {
      std::printf(
          "MQTT so far:             distinct seqs/sent %s; %llu messages, %llu duplicates\n",
          Ratio(static_cast<double>(tally.distinct), RecordsMade(*counts)).c_str(),
          static_cast<unsigned long long>(tally.messages),
          static_cast<unsigned long long>(tally.duplicates));
      const std::vector<double>& latencies = tally.latencies_ms;
      std::printf(
          "MQTT poll to delivery:   p50 %.0f ms, p99 %.0f ms, max %.0f ms over %zu messages of "
          "the window (subscriber's arrival - the payload's time)\n",
          Percentile(latencies, 0.5), Percentile(latencies, 0.99),
          latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
          latencies.size());
    }
    std::fflush(stdout);
  }
  const auto p99_goal = [](const std::vector<double>& latencies) {
    const double p99 = Percentile(latencies, 0.99);
    // An empty list has a percentile of 0, which would pass as a goal met, so it is sorted out
    // here.
    return latencies.empty() ? std::string("not measured")
                             : Goal(p99 <= 2000, Fixed(p99 - 2000, 0) + " ms");
  };
  const std::string influx_p99_goal = run.influx ? p99_goal(run.influx_latencies_ms) : "";
  const std::string mqtt_p99_goal =
      run.subscriber ? p99_goal(run.subscriber->Tally().latencies_ms) : "";

  std::optional<Outage> influx_outage, mqtt_outage;
  std::optional<double> influx_anchor, mqtt_anchor;
  if (run.influx) {
    influx_outage = RunOutage(
        run, "InfluxDB", [&] { run.influx->Stop(); }, [&] { return run.influx->Start(); },
        run.dir / "spool" / "influx");
    PrintOutage("InfluxDB", *influx_outage, run.live_queue);
    // The anchor handles about as many lines as the outlet delivered while draining, so both rates
    // come from a load of similar size: at least one batch and at most a million.
    influx_anchor = InfluxAnchor(
        run, static_cast<std::size_t>(std::min<double>(
                 std::max(influx_outage->delivered, 1.0 * kAnchorBatchLines), kAnchorMostRecords)));
    std::fflush(stdout);
  }
  if (run.broker) {
    mqtt_outage = RunOutage(
        run, "MQTT    ",
        [&] {
          // The subscriber goes first and comes back last, so that mosquitto_sub does not meet a
          // broker that is down. Its session waits in the broker under its client id.
          run.subscriber->Stop();
          run.broker->Stop();
        },
        [&] {
          if (!run.broker->Start()) return false;
          run.subscriber->Start();
          return true;
        },
        run.dir / "spool" / "mqtt");
    PrintOutage("MQTT    ", *mqtt_outage, run.live_queue);
    mqtt_anchor = MqttAnchor(run, static_cast<std::size_t>(std::min<double>(
                                      std::max(mqtt_outage->delivered, 10000.0),
                                      kAnchorMostRecords)));
    std::fflush(stdout);
  }

  // The whole run: the controllers stop (no more samples; polls now fail), the outlets empty
  // their spools, and then every record made must be there once.
  for (const auto& sim : run.sims) sim->Stop(kStopLimit);
  std::optional<Counts> final_counts;
  // Waits for three readings in a row with an empty queue, about one second apart, because a
  // single one may fall between two records. A failed reading starts the count again. After 120
  // rounds it goes on with the last reading, and what is still waiting shows as missing.
  for (int quiet = 0, i = 0; i < 120 && quiet < 3; ++i) {
    DrainAll(run);
    std::this_thread::sleep_for(1s);
    final_counts = CollectorCounts();
    quiet = final_counts && final_counts->queue == 0 ? quiet + 1 : 0;
  }
  if (!final_counts) return false;
  const double made = RecordsMade(*final_counts);
  std::printf("load average, checked:   %s; dropped by the outlets: %.0f\n",
              LoadAverage().c_str(), final_counts->dropped);
  std::string influx_once, mqtt_once;
  if (run.influx) {
    const InfluxPointCounts points = CountInfluxPoints(*run.influx);
    const double samples = final_counts->done - final_counts->failed;
    std::printf(
        "InfluxDB, whole run:     points/sent: samples %s, traps %s, pushes %s\n",
        Ratio(points.samples, samples).c_str(), Ratio(points.traps, final_counts->traps).c_str(),
        Ratio(points.pushes, final_counts->pushes).c_str());
    // The differences are added without their signs, so that a lost sample and a point too many in
    // another measurement do not cancel out.
    const double off = std::abs(points.samples - samples) +
                       std::abs(points.traps - final_counts->traps) +
                       std::abs(points.pushes - final_counts->pushes);
    influx_once = !points.ok ? "not measured"
                             : Goal(off == 0, Fixed(points.samples - samples, 0) + " samples, " +
                                                  Fixed(points.traps - final_counts->traps, 0) +
                                                  " traps, " +
                                                  Fixed(points.pushes - final_counts->pushes, 0) +
                                                  " pushes (points - sent)");
  }
  if (run.subscriber) {
    SubscriberTally tally = run.subscriber->Tally();
    // An empty spool means that the broker has the messages, not that the subscriber has them all,
    // so these get up to 30 s more to arrive.
    for (int i = 0; i < 60 && static_cast<double>(tally.distinct) < made; ++i) {
      std::this_thread::sleep_for(500ms);
      tally = run.subscriber->Tally();
    }
    std::printf(
        "MQTT, whole run:         distinct seqs/sent %s; %llu messages, %llu duplicates, highest "
        "seq %llu; %llu retained copies (the broker's, on subscribing) left out\n",
        Ratio(static_cast<double>(tally.distinct), made).c_str(),
        static_cast<unsigned long long>(tally.messages),
        static_cast<unsigned long long>(tally.duplicates),
        static_cast<unsigned long long>(tally.max_seq),
        static_cast<unsigned long long>(tally.retained));
    const double missing = made - static_cast<double>(tally.distinct);
    // Both conditions are needed: duplicates do not raise the distinct count, so a run with
    // repeated messages could have nothing missing.
    mqtt_once = Goal(missing == 0 && tally.duplicates == 0,
                     Fixed(missing, 0) + " missing, " + std::to_string(tally.duplicates) +
                         " duplicates");
  }

  if (run.influx) {
    std::printf("goal InfluxDB every record once:    %s\n", influx_once.c_str());
    std::printf("goal InfluxDB p99 <= 2 s:           %s\n", influx_p99_goal.c_str());
    std::printf("goal InfluxDB drain >= 50 %%:        %s\n",
                DrainGoal(*influx_outage, influx_anchor).c_str());
  }
  if (run.subscriber) {
    std::printf("goal MQTT every record once:        %s\n", mqtt_once.c_str());
    std::printf("goal MQTT p99 <= 2 s:               %s\n", mqtt_p99_goal.c_str());
    std::printf("goal MQTT drain >= 50 %%:            %s\n",
                DrainGoal(*mqtt_outage, mqtt_anchor).c_str());
  }
  // Uses the CPU share of the measured window, before any outage, so the work of spooling and
  // draining is not in it.
  std::printf("goal CPU < 15 %% with the outlets:   %s (%.2f %% of one core in the window)\n",
              Goal(run.collector_percent < 15,
                   Fixed(run.collector_percent - 15, 2) + " % of a core")
                  .c_str(),
              run.collector_percent);
  std::fflush(stdout);
  return true;
}

}  // namespace

// Sets up the namespace, limits, servers and children, measures between two readings of the
// counters, and prints the figures. Returns 2 for wrong arguments and 1 when something did not
// start or the metrics did not answer. A missed goal is only printed and still returns 0, so a
// script has to read the output to learn of it.
int main(int argc, char** argv) {
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: collect_fleet [--count N (1-10000)] [--interval S] [--seconds T (10+)] "
                 "[--no-exporter] [--influx] [--mqtt] [--outage-seconds S (5+)]\n");
    return 2;
  }
  const Options& options = *parsed;
  const auto run_started = Clock::now();
  // Comes before any process is started, because children inherit the namespace; the fixed ports
  // then cannot clash with services of the machine.
  if (!testing_support::IsolateNetwork()) {
    std::fprintf(stderr, "collect_fleet needs a network namespace of its own: run it as root.\n");
    return 1;
  }
  // For 1,000 controllers this is 1,000 x 5 + 1,024 = 6,024 descriptors.
  const rlim_t wanted =
      static_cast<rlim_t>(options.count) * kDescriptorsPerController + kDescriptorsBeside;
  const rlim_t descriptors = RaiseDescriptorLimit(wanted);
  // Where one process may not hold them all, the fleet is shared among simulators; the
  // collector holds about one per controller and is not split.
  const int per_simulator = static_cast<int>(std::max<rlim_t>(
      1,
      (std::max(descriptors, kDescriptorsBeside + kDescriptorsPerController) - kDescriptorsBeside) /
          kDescriptorsPerController));
  // Rounds up. With a limit of 4,096, (4,096 - 1,024) / 5 gives 614 controllers per simulator and
  // 1,000 controllers need 2 of them. The inner maximum keeps the unsigned subtraction above from
  // wrapping when the limit is below what a process needs for itself.
  const int simulators = (options.count + per_simulator - 1) / per_simulator;
  std::printf(
      "collect_fleet: %d controllers, a Modbus and an SNMP value of each every %d s, "
      "traps and pushes every %d s; %d s measured after %lld s of warm-up%s\n",
      options.count, options.interval_s, kTrapSeconds, options.seconds,
      static_cast<long long>(kWarmUp.count()),
      options.exporter ? ", prometheus-snmp-exporter beside" : "");
  if (options.influx || options.mqtt) {
    std::printf("outlets:                 %s%s%s; then an outage of %d s of each\n",
                options.influx ? "InfluxDB (influxd)" : "",
                options.influx && options.mqtt ? " and " : "",
                options.mqtt ? "MQTT (mosquitto)" : "", options.outage_s);
  }
  std::printf("load average at start:   %s\n", LoadAverage().c_str());
  if (descriptors < wanted) {
    std::printf(
        "descriptor limit:        %llu, could not raise it to %llu (the hard limit, "
        "without CAP_SYS_RESOURCE): %d simulators of at most %d controllers each\n",
        static_cast<unsigned long long>(descriptors), static_cast<unsigned long long>(wanted),
        simulators, per_simulator);
  } else {
    std::printf("descriptor limit:        %llu\n", static_cast<unsigned long long>(descriptors));
  }
  std::fflush(stdout);

  // Declared before the servers and the children and so destroyed after them, which keeps their
  // files in place for as long as those objects exist.
  const TempDir dir;
  if (dir.path().empty()) {
    std::fprintf(stderr, "cannot make a temporary directory\n");
    return 1;
  }
  // The servers first, and the subscriber subscribed, so that they get all the collector sends.
  std::unique_ptr<testing_support::InfluxServer> influx;
  if (options.influx) {
    influx = std::make_unique<testing_support::InfluxServer>();
    // The anchor's database is made here as well, so that InfluxAnchor can post without any
    // further setup after the outage.
    if (!influx->Start() || !influx->CreateDatabase() ||
        !Curl({"-XPOST", influx->Url("/query"), "--data-urlencode",
               std::string("q=CREATE DATABASE ") + kAnchorDatabase})) {
      std::fprintf(stderr, "influxd did not start, or made no database\n");
      return 1;
    }
  }
  std::unique_ptr<testing_support::Broker> broker;
  std::unique_ptr<FleetSubscriber> subscriber;
  if (options.mqtt) {
    std::filesystem::create_directory(dir.path() / "mosquitto");
    // The subscriber's queue unbounded: what the broker holds for it after an outage is
    // the spool's drain, not to be cut.
    broker = std::make_unique<testing_support::Broker>(dir.path() / "mosquitto",
                                                       "max_queued_messages 0\n");
    if (!broker->Start()) {
      std::fprintf(stderr, "mosquitto did not start\n");
      return 1;
    }
    subscriber = std::make_unique<FleetSubscriber>(broker->Port());
    subscriber->Start();
    // Nothing is sent to the broker by the collector before this point, so a message missing at
    // the end was really not delivered.
    if (!subscriber->Ready()) {
      std::fprintf(stderr, "mosquitto_sub did not subscribe\n");
      return 1;
    }
  }
  const auto list = dir.path() / "fleet.yaml";
  const auto prometheus_config = dir.path() / "prometheus.yml";
  const auto exporter_config = dir.path() / "snmp.yml";
  // An empty URL makes WatchListText leave that outlet out of the list.
  if (!WriteFile(list, WatchListText(options, influx ? influx->WriteUrl() : "",
                                       broker ? broker->Url() : "")) ||
      !WriteFile(prometheus_config, PrometheusConfigText(options)) ||
      (options.exporter && !WriteFile(exporter_config, ExporterConfigText()))) {
    std::fprintf(stderr, "cannot write the configuration files in %s\n", dir.path().c_str());
    return 1;
  }
  if (options.exporter) {
    // A dry run shows a configuration that the installed exporter cannot read at once and with its
    // own message, rather than as a start that runs out of time.
    const auto check = RunProgram(
        kExporterPath,
        {"prometheus-snmp-exporter", "--dry-run", "--config.file=" + exporter_config.string()}, {},
        20s);
    if (check.exit_code != 0) {
      std::fprintf(stderr, "prometheus-snmp-exporter refuses its configuration:\n%s\n",
                   check.output.c_str());
      return 1;
    }
  }

  // One deadline for the collector, the exporter and Prometheus together. The time the simulators
  // take to start is taken from the same budget.
  const auto start_deadline = Clock::now() + kStartBudget;
  Drained sim_out, collector_out, exporter_out, prometheus_out;
  std::vector<std::unique_ptr<testing_support::SimProcess>> sims;
  const auto sim_asked = Clock::now();
  // Each simulator gets the next block of addresses: with 614 to each, the second begins at index
  // 614 and has the remaining 386 of 1,000.
  for (int first = 0; first < options.count; first += per_simulator) {
    const int count = std::min(per_simulator, options.count - first);
    sims.push_back(std::make_unique<testing_support::SimProcess>(std::vector<std::string>{
        "--count", std::to_string(count), "--first-address", ControllerAddress(first),
        "--modbus-port", "1502", "--snmp-port", "1161", "--http-port", "8080", "--trap-to",
        "127.0.0.1:1162", "--push-to", "127.0.0.1:1080", "--interval",
        std::to_string(kTrapSeconds)}));
    // Waits for each simulator before the next one and before the collector, so that the first
    // polls find their controllers already answering.
    if (!sims.back()->WaitForLine("Ctrl+C stops.", kStartBudget)) {
      std::fprintf(stderr, "the simulator did not start:\n%s\n", sims.back()->Output().c_str());
      return 1;
    }
  }
  const double sim_start_s = std::chrono::duration<double>(Clock::now() - sim_asked).count();

  ChildProcess collector(KOVRAF_COLLECT_PATH, {"--log-level", "warning", "--state-dir",
                                               (dir.path() / "state").string(), list.string()});
  std::unique_ptr<ChildProcess> exporter;
  if (options.exporter) {
    exporter = std::make_unique<ChildProcess>(
        kExporterPath,
        std::vector<std::string>{"--config.file=" + exporter_config.string(),
                                 std::string("--web.listen-address=") + kExporterAddress,
                                 "--log.level=warn"});
  }
  ChildProcess prometheus(
      kPrometheusPath,
      {"--config.file=" + prometheus_config.string(),
       "--storage.tsdb.path=" + (dir.path() / "tsdb").string(),
       std::string("--web.listen-address=") + kPrometheusAddress, "--log.level=warn"});
  // Holds plain pointers, which stay good because the objects live until main ends. The exporter's
  // may be null, and Drain skips it. All simulators share one Drained, so its last line may be
  // from any of them.
  std::vector<std::pair<ChildProcess*, Drained*>> children = {{&collector, &collector_out},
                                                              {exporter.get(), &exporter_out},
                                                              {&prometheus, &prometheus_out}};
  for (const auto& sim : sims) children.emplace_back(sim.get(), &sim_out);
  const auto sims_cpu = [&sims] {
    double seconds = 0;
    for (const auto& sim : sims) seconds += CpuSeconds(sim->Pid());
    return seconds;
  };
  const auto answers = [](const std::string& url) {
    return Curl({"-o", "/dev/null", url}).has_value();
  };
  // The && stops at the first program that does not answer in time, so a failed start is reported
  // without waiting for the others.
  const bool started =
      WaitUntil([&] { return answers(std::string("http://") + kMetricsAddress + "/metrics"); },
                start_deadline, children) &&
      (!exporter ||
       WaitUntil([&] { return answers(std::string("http://") + kExporterAddress + "/metrics"); },
                 start_deadline, children)) &&
      WaitUntil([&] { return answers(std::string("http://") + kPrometheusAddress + "/-/ready"); },
                start_deadline, children);
  if (!started) {
    for (const auto& [child, drained] : children) Drain(child, *drained);
    std::fprintf(stderr,
                 "not everything started within %lld s; last lines: collector \"%s\", exporter "
                 "\"%s\", Prometheus \"%s\"\n",
                 static_cast<long long>(kStartBudget.count()), collector_out.last.c_str(),
                 exporter_out.last.c_str(), prometheus_out.last.c_str());
    return 1;
  }
  std::printf("started:                 %zu simulator(s) in %.1f s, all in %.1f s\n", sims.size(),
              sim_start_s, std::chrono::duration<double>(Clock::now() - run_started).count());
  std::fflush(stdout);

  // Sleeps in steps of at most a second and empties the pipes each time, so that a child that logs
  // much is not blocked.
  const auto sleep_draining = [&](std::chrono::seconds length) {
    const auto until = Clock::now() + length;
    while (Clock::now() < until) {
      for (const auto& [child, drained] : children) Drain(child, *drained);
      std::this_thread::sleep_for(std::min<Clock::duration>(1s, until - Clock::now()));
    }
  };
  sleep_draining(kWarmUp);

  const pid_t collector_pid = collector.Pid();
  const pid_t exporter_pid = exporter ? exporter->Pid() : 0;
  // The counters are fetched before the CPU time is read here, and after it at the end of the
  // window, so neither of these two fetches is charged to the collector's CPU figure. The counts
  // therefore span slightly more time than the CPU does.
  const std::optional<Counts> before = CollectorCounts();
  const double collector_cpu_before = CpuSeconds(collector_pid);
  const double exporter_cpu_before = exporter ? CpuSeconds(exporter_pid) : 0;
  const double sim_cpu_before = sims_cpu();
  const double prometheus_cpu_before = CpuSeconds(prometheus.Pid());
  const auto measured_from = Clock::now();
  std::printf("load average, measuring: %s\n", LoadAverage().c_str());
  std::fflush(stdout);
  // The window: InfluxDB asked every 200 ms when a few rows' points became visible, and the
  // queue's live level read now and then (each fetch of /metrics costs the collector).
  const std::int64_t window_from_ms = WallMs();
  // The end is not known yet, so it is left open; samples of the window are recorded from now on,
  // and the end is set when the window closes.
  if (subscriber) subscriber->SetWindow(window_from_ms, std::numeric_limits<std::int64_t>::max());
  InfluxVisibility visibility;
  double live_queue = 0;
  {
    const auto until = Clock::now() + std::chrono::seconds(options.seconds);
    auto next_queue = Clock::now();
    while (Clock::now() < until) {
      for (const auto& [child, drained] : children) Drain(child, *drained);
      if (influx) visibility.Ask(*influx, window_from_ms);
      if ((influx || broker) && Clock::now() >= next_queue) {
        // Keeps the highest level seen, which RunOutage later takes as the mark for a drained
        // queue.
        if (const auto counts = CollectorCounts()) live_queue = std::max(live_queue, counts->queue);
        next_queue = Clock::now() + 5s;
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(200ms, until - Clock::now()));
    }
  }
  const std::int64_t window_to_ms = WallMs();
  if (subscriber) subscriber->SetWindow(window_from_ms, window_to_ms);
  // The real length, which is a little more than was asked for, since the last round of questions
  // may run past the end. Shares of CPU and rates per second are divided by this one.
  const double window_s = std::chrono::duration<double>(Clock::now() - measured_from).count();
  const double collector_cpu = CpuSeconds(collector_pid) - collector_cpu_before;
  const double exporter_cpu = exporter ? CpuSeconds(exporter_pid) - exporter_cpu_before : 0;
  const double sim_cpu = sims_cpu() - sim_cpu_before;
  const double prometheus_cpu = CpuSeconds(prometheus.Pid()) - prometheus_cpu_before;
  const std::optional<Counts> after = CollectorCounts();
  const long rss_kib = StatusKiB(collector_pid, "VmRSS:");
  const long hwm_kib = StatusKiB(collector_pid, "VmHWM:");
  // The queries look back over the nominal length from the moment they are asked, shortly after
  // the window has closed.
  const std::string range = "[" + std::to_string(options.seconds) + "s]";
  const std::optional<double> scrape_max_s =
      PrometheusValue("max_over_time(scrape_duration_seconds{job=\"kovraf\"}" + range + ")");
  const std::optional<double> scrape_median_s = PrometheusValue(
      "quantile_over_time(0.5, scrape_duration_seconds{job=\"kovraf\"}" + range + ")");
  const std::optional<double> scrapes =
      PrometheusValue("count_over_time(scrape_duration_seconds{job=\"kovraf\"}" + range + ")");
  // The metric "up" is 1 for a scrape that worked and 0 for one that failed, so the sum over all
  // controllers is the number of successful scrapes.
  const std::optional<double> exporter_served =
      exporter ? PrometheusValue("sum(sum_over_time(up{job=\"snmp\"}" + range + "))")
               : std::nullopt;
  std::optional<FetchTimes> fetch_worst;
  // Done after the CPU time was read, so that these extra fetches do not count against the
  // collector. The one with the longest total is kept.
  for (int i = 0; i < 5; ++i) {
    const std::optional<FetchTimes> fetch = TimeFetch();
    if (fetch && (!fetch_worst || fetch->total > fetch_worst->total)) fetch_worst = fetch;
  }
  std::printf("load average at the end: %s\n", LoadAverage().c_str());

  if (!before || !after) {
    std::fprintf(stderr, "the collector's /metrics did not answer; its last line: \"%s\"\n",
                 collector_out.last.c_str());
    return 1;
  }
  const double due = after->due - before->due;
  const double done = after->done - before->done;
  const double failed = after->failed - before->failed;
  const double traps = after->traps - before->traps;
  const double pushes = after->pushes - before->pushes;
  // Polls that were due but not done in the window, either left out or still under way at its end.
  const double skipped = due - done;
  std::printf(
      "polls:                   %.0f due, %.0f done, %.0f failed, %.0f skipped in %.1f s "
      "(%.0f done per s; %d expected per s)\n",
      due, done, failed, skipped, window_s, done / window_s,
      2 * options.count / options.interval_s);

  // Where the 99th percentile of the window's polls falls among the buckets.
  std::vector<std::pair<double, double>> window_lateness;  // cumulative, by upper bound
  // Histogram buckets are cumulative totals since the start, so the earlier reading is subtracted
  // for each bound. A bound that the first reading did not have counts from 0.
  for (const auto& [bound, count] : after->lateness) {
    const auto was = before->lateness.find(bound);
    window_lateness.emplace_back(bound, count - (was == before->lateness.end() ? 0 : was->second));
  }
  // The last bound is infinity, so its count is the number of all polls of the window.
  const double total = window_lateness.empty() ? 0 : window_lateness.back().second;
  std::optional<double> p99_bound;
  double within_50ms = 0;
  // Finds the first bucket that holds 99 % of the polls, so the result is an upper bound and not
  // the exact percentile. With 980 of 1,000 polls up to 0.05 s and 995 up to 0.1 s, 98 % are
  // within 50 ms and the 99th percentile is given as 100 ms.
  for (const auto& [bound, count] : window_lateness) {
    if (bound <= 0.05 + 1e-12) within_50ms = count;
    if (!p99_bound && total > 0 && count >= 0.99 * total) p99_bound = bound;
  }
  const double p99_ms = p99_bound.value_or(0) * 1000;
  // An infinite bound means that the percentile lies beyond the largest finite bucket. The 5000 ms
  // in the text, and the 4950 ms in the goal below, have to match that bucket.
  const std::string p99_text = !p99_bound               ? "no polls"
                               : std::isinf(*p99_bound) ? "p99 > 5000 ms"
                                                        : "p99 <= " + Fixed(p99_ms, 0) + " ms";
  std::printf("lateness:                %s; %.2f %% of polls within 50 ms of their turn\n",
              p99_text.c_str(), total > 0 ? 100 * within_50ms / total : 0.0);

  const double samples = done + traps + pushes;
  const double collector_percent = 100 * collector_cpu / window_s;
  // Spreads all of the collector's CPU over polls, traps and pushes alike. With 6 s of CPU for
  // 120,000 polls, 6,000 traps and 6,000 pushes, it is 45.5 us each.
  const double collector_us_per_sample = samples > 0 ? collector_cpu * 1e6 / samples : 0;
  std::printf(
      "collector CPU:           %.2f %% of one core, %.1f us per sample (%.0f samples: "
      "%.0f polls done, %.0f traps, %.0f pushes received)\n",
      collector_percent, collector_us_per_sample, samples, done, traps, pushes);
  std::printf("collector memory:        VmRSS %.1f MiB, VmHWM %.1f MiB\n",
              static_cast<double>(rss_kib) / 1024, static_cast<double>(hwm_kib) / 1024);
  std::printf(
      "scrape of /metrics:      at most %s ms, median %s ms over %.0f scrapes "
      "(Prometheus's scrape_duration_seconds), body %.1f KiB (OpenMetrics)\n",
      scrape_max_s ? Fixed(*scrape_max_s * 1000, 1).c_str() : "?",
      scrape_median_s ? Fixed(*scrape_median_s * 1000, 1).c_str() : "?", scrapes.value_or(0),
      static_cast<double>(after->body_bytes) / 1024);
  if (fetch_worst) {
    std::printf(
        "fetch of /metrics:       the slowest of 5 by curl after the window: first byte "
        "%.1f ms, whole body %.1f ms\n",
        fetch_worst->first_byte * 1000, fetch_worst->total * 1000);
  }

  std::optional<double> ratio;
  if (exporter) {
    // The number of values the exporter should have read, one per controller every 10 s: 1,000
    // controllers over 60 s make 6,000. It is not corrected for failed scrapes, which is why the
    // number Prometheus saw is printed beside it.
    const double values = static_cast<double>(options.count) * options.seconds / kTrapSeconds;
    const double exporter_us_per_value = values > 0 ? exporter_cpu * 1e6 / values : 0;
    // Stays empty when the exporter used no measurable CPU time, and the goal then reads "not
    // measured" instead of dividing by 0.
    if (exporter_us_per_value > 0) ratio = collector_us_per_sample / exporter_us_per_value;
    std::printf(
        "exporter CPU:            %.2f %% of one core, %.1f us per SNMP value (%.0f values "
        "= N x T / 10; Prometheus saw %.0f successful scrapes)\n",
        100 * exporter_cpu / window_s, exporter_us_per_value, values, exporter_served.value_or(0));
    std::printf(
        "CPU per SNMP value:      collector %.1f us (its CPU per sample of any kind), "
        "exporter %.1f us: ratio collector/exporter %s\n",
        collector_us_per_sample, exporter_us_per_value, ratio ? Fixed(*ratio, 3).c_str() : "?");
  }
  std::printf("others:                  simulators %.1f %% of one core, Prometheus %.1f %%\n",
              100 * sim_cpu / window_s, 100 * prometheus_cpu / window_s);
  if (collector_out.lines > 0) {
    std::printf("collector logged:        %zu lines, the last: %s\n", collector_out.lines,
                collector_out.last.c_str());
  }

  const double values_per_s = done / window_s;
  std::printf("goal p99 <= 50 ms:       %s\n",
              Goal(p99_bound && *p99_bound <= 0.05 + 1e-12,
                   std::isinf(p99_bound.value_or(0)) ? "more than 4950 ms"
                                                     : "up to " + Fixed(p99_ms - 50, 0) + " ms")
                  .c_str());
  std::printf(
      "goal CPU < 10 %% at 2,000 values/s with traps and pushes (%.0f values/s here): "
      "%s\n",
      values_per_s,
      Goal(collector_percent < 10, Fixed(collector_percent - 10, 2) + " % of a core").c_str());
  std::printf("goal scrape <= 50 ms:    %s\n",
              scrape_max_s
                  ? Goal(*scrape_max_s <= 0.05, Fixed(*scrape_max_s * 1000 - 50, 1) + " ms").c_str()
                  : "not measured");
  if (exporter) {
    std::printf("goal CPU per SNMP value <= 1/3 of the exporter's: %s\n",
                ratio ? Goal(*ratio <= 1.0 / 3,
                             Fixed(*ratio - 1.0 / 3, 3) + " (ratio " + Fixed(*ratio, 3) + ")")
                            .c_str()
                      : "not measured");
  } else {
    std::printf("goal CPU per SNMP value: not measured (--no-exporter)\n");
  }
  std::fflush(stdout);

  if (influx || broker) {
    // Comes after all figures of the plain run are printed, because the outages and the stop of
    // the simulators would disturb them.
    const bool ok = RunOutlets(
        {options, dir.path(), influx.get(), broker.get(), subscriber.get(), sims, children,
         live_queue, collector_percent, window_s, visibility.Latencies()});
    if (!ok) return 1;
  }

  // Everything stops: Prometheus first, so that it scrapes nothing that is gone.
  const auto stopping = Clock::now();
  const int prometheus_exit = prometheus.Stop(kStopLimit);
  const int exporter_exit = exporter ? exporter->Stop(kStopLimit) : 0;
  const int collector_exit = collector.Stop(kStopLimit);
  // Ends mosquitto_sub while its broker is still there, as the broker object lives until main
  // returns.
  if (subscriber) subscriber->Stop();
  int sim_exit = 0;
  for (const auto& sim : sims) sim_exit = std::min(sim_exit, sim->Stop(kStopLimit));
  std::printf(
      "stopped in %.1f s: exit codes (-1: ended by a signal) Prometheus %d, exporter "
      "%d, collector %d, simulator %d; the run took %.0f s\n",
      std::chrono::duration<double>(Clock::now() - stopping).count(), prometheus_exit,
      exporter_exit, collector_exit, sim_exit,
      std::chrono::duration<double>(Clock::now() - run_started).count());
  return 0;
}
