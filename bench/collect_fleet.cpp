// kovraf-collect beside a fleet of simulated controllers, as a site runs it: a watch list of one
// Modbus and one SNMP value of each controller, every controller trapping and pushing to it
// every 10 s, and a real Prometheus scraping its /metrics every 5 s. Beside it in the same run,
// and scraped by the same Prometheus, Debian's prometheus-snmp-exporter reads the same SNMP
// value of every controller every 10 s, so that the two cost the same machine at the same
// time. After a warm-up it measures for a while and prints each figure beside its goal.
//
//   build/src/sim/collect_fleet [--count N] [--interval S] [--seconds T] [--no-exporter]
//
// Runs in a network namespace of its own (root): nothing leaves its loopback.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "komumikacna/settings.h"
#include "run_program.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::RunProgram;

constexpr char kSnmpOid[] = "1.3.6.1.4.1.38783.3.1.0";
constexpr char kMetricsAddress[] = "127.0.0.1:9464";
constexpr char kPrometheusAddress[] = "127.0.0.1:9090";
constexpr char kExporterAddress[] = "127.0.0.1:9116";
constexpr char kPrometheusPath[] = "/usr/bin/prometheus";
constexpr char kExporterPath[] = "/usr/bin/prometheus-snmp-exporter";
// What Prometheus asks a target for: OpenMetrics first.
constexpr char kPrometheusAccept[] =
    "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
    "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";
constexpr int kTrapSeconds = 10;  // the simulator's interval between traps and pushes
constexpr auto kWarmUp = 10s;
constexpr auto kStartBudget = 60s;  // everything started and answering, together
constexpr auto kStopLimit = 5s;     // SIGTERM, then SIGKILL
// A simulated controller holds a descriptor per protocol and the collector's Modbus
// connection; a process needs some more of its own.
constexpr rlim_t kDescriptorsPerController = 5;
constexpr rlim_t kDescriptorsBeside = 1024;

struct Options {
  int count = 1000;
  int interval_s = 1;
  int seconds = 60;
  bool exporter = true;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--no-exporter") {
      options.exporter = false;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const int value = std::atoi(argv[++i]);
    if (argument == "--count") {
      options.count = value;
    } else if (argument == "--interval") {
      options.interval_s = value;
    } else if (argument == "--seconds") {
      options.seconds = value;
    } else {
      return std::nullopt;
    }
  }
  if (options.count < 1 || options.count > 10000 || options.interval_s < 1 ||
      options.interval_s > 3600 || options.seconds < 10 || options.seconds > 3600) {
    return std::nullopt;
  }
  return options;
}

// A directory of this run's files, removed with all it holds at the end.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/collect-fleet-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return static_cast<bool>(out);
}

// The simulator's controllers: consecutive addresses from 127.0.0.2.
std::string ControllerAddress(int index) {
  const std::uint32_t address = (127u << 24) + 2u + static_cast<std::uint32_t>(index);
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string WatchListText(const Options& options) {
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
  return text;
}

// The exporter's module for the one OID, in the configuration format of its version 0.21:
// modules at the top level, each with its own auth.
std::string ExporterConfigText() {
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
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_max < wanted) {
    rlimit raised{wanted, wanted};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return wanted;
  }
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

std::optional<std::string> Curl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"curl", "-sf", "--noproxy", "*", "--max-time", "10"});
  const auto result = RunProgram("/usr/bin/curl", std::move(arguments), {}, 15s);
  if (result.exit_code != 0) return std::nullopt;
  return result.output;
}

// Prometheus's one value of `query` now, as its HTTP API gives it.
std::optional<double> PrometheusValue(const std::string& query) {
  const auto body = Curl({"-G", "--data-urlencode", "query=" + query,
                          std::string("http://") + kPrometheusAddress + "/api/v1/query"});
  if (!body) return std::nullopt;
  static const std::regex value(R"re("value":\[[0-9.]+,"([^"]*)"\])re");
  std::smatch match;
  if (!std::regex_search(*body, match, value)) return std::nullopt;
  return std::strtod(match[1].str().c_str(), nullptr);
}

// User plus system time of the process and its threads, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stol(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status, in KiB.
long StatusKiB(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// What the collector's /metrics counted so far, in the format Prometheus asks for.
struct Counts {
  double due = 0, done = 0, failed = 0, traps = 0, pushes = 0;
  std::map<double, double> lateness;  // cumulative, by upper bound
  std::size_t body_bytes = 0;
};

std::optional<Counts> CollectorCounts() {
  const auto body =
      Curl({"-H", kPrometheusAccept, std::string("http://") + kMetricsAddress + "/metrics"});
  if (!body || !body->ends_with("# EOF\n")) return std::nullopt;
  Counts counts;
  counts.body_bytes = body->size();
  const std::map<std::string_view, double Counts::*> sums = {
      {"kovraf_polls_due_total", &Counts::due},
      {"kovraf_polls_done_total", &Counts::done},
      {"kovraf_poll_errors_total", &Counts::failed},
      {"kovraf_traps_total", &Counts::traps},
      {"kovraf_pushes_total", &Counts::pushes}};
  constexpr std::string_view kBucket = "kovraf_poll_lateness_seconds_bucket{le=\"";
  std::string_view rest = *body;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    const double value =
        std::strtod(std::string(line.substr(line.rfind(' ') + 1)).c_str(), nullptr);
    if (line.starts_with(kBucket)) {
      const std::string bound(
          line.substr(kBucket.size(), line.find('"', kBucket.size()) - kBucket.size()));
      counts.lateness[std::strtod(bound.c_str(), nullptr)] = value;
      continue;
    }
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

void Drain(ChildProcess* child, Drained& drained) {
  if (child == nullptr) return;
  child->TakeLines([&](std::string_view line) {
    ++drained.lines;
    drained.last = line;
  });
}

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

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: collect_fleet [--count N (1-10000)] [--interval S] [--seconds T (10+)] "
                 "[--no-exporter]\n");
    return 2;
  }
  const Options& options = *parsed;
  const auto run_started = Clock::now();
  if (!testing_support::IsolateNetwork()) {
    std::fprintf(stderr, "collect_fleet needs a network namespace of its own: run it as root.\n");
    return 1;
  }
  const rlim_t wanted =
      static_cast<rlim_t>(options.count) * kDescriptorsPerController + kDescriptorsBeside;
  const rlim_t descriptors = RaiseDescriptorLimit(wanted);
  // Where one process may not hold them all, the fleet is shared among simulators; the
  // collector holds about one per controller and is not split.
  const int per_simulator = static_cast<int>(std::max<rlim_t>(
      1,
      (std::max(descriptors, kDescriptorsBeside + kDescriptorsPerController) - kDescriptorsBeside) /
          kDescriptorsPerController));
  const int simulators = (options.count + per_simulator - 1) / per_simulator;
  std::printf(
      "collect_fleet: %d controllers, a Modbus and an SNMP value of each every %d s, "
      "traps and pushes every %d s; %d s measured after %lld s of warm-up%s\n",
      options.count, options.interval_s, kTrapSeconds, options.seconds,
      static_cast<long long>(kWarmUp.count()),
      options.exporter ? ", prometheus-snmp-exporter beside" : "");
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

  const TempDir dir;
  if (dir.path().empty()) {
    std::fprintf(stderr, "cannot make a temporary directory\n");
    return 1;
  }
  const auto list = dir.path() / "fleet.yaml";
  const auto prometheus_config = dir.path() / "prometheus.yml";
  const auto exporter_config = dir.path() / "snmp.yml";
  if (!WriteFile(list, WatchListText(options)) ||
      !WriteFile(prometheus_config, PrometheusConfigText(options)) ||
      (options.exporter && !WriteFile(exporter_config, ExporterConfigText()))) {
    std::fprintf(stderr, "cannot write the configuration files in %s\n", dir.path().c_str());
    return 1;
  }
  if (options.exporter) {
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

  const auto start_deadline = Clock::now() + kStartBudget;
  Drained sim_out, collector_out, exporter_out, prometheus_out;
  std::vector<std::unique_ptr<testing_support::SimProcess>> sims;
  const auto sim_asked = Clock::now();
  for (int first = 0; first < options.count; first += per_simulator) {
    const int count = std::min(per_simulator, options.count - first);
    sims.push_back(std::make_unique<testing_support::SimProcess>(std::vector<std::string>{
        "--count", std::to_string(count), "--first-address", ControllerAddress(first),
        "--modbus-port", "1502", "--snmp-port", "1161", "--http-port", "8080", "--trap-to",
        "127.0.0.1:1162", "--push-to", "127.0.0.1:1080", "--interval",
        std::to_string(kTrapSeconds)}));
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
  const std::optional<Counts> before = CollectorCounts();
  const double collector_cpu_before = CpuSeconds(collector_pid);
  const double exporter_cpu_before = exporter ? CpuSeconds(exporter_pid) : 0;
  const double sim_cpu_before = sims_cpu();
  const double prometheus_cpu_before = CpuSeconds(prometheus.Pid());
  const auto measured_from = Clock::now();
  std::printf("load average, measuring: %s\n", LoadAverage().c_str());
  std::fflush(stdout);
  sleep_draining(std::chrono::seconds(options.seconds));
  const double window_s = std::chrono::duration<double>(Clock::now() - measured_from).count();
  const double collector_cpu = CpuSeconds(collector_pid) - collector_cpu_before;
  const double exporter_cpu = exporter ? CpuSeconds(exporter_pid) - exporter_cpu_before : 0;
  const double sim_cpu = sims_cpu() - sim_cpu_before;
  const double prometheus_cpu = CpuSeconds(prometheus.Pid()) - prometheus_cpu_before;
  const std::optional<Counts> after = CollectorCounts();
  const long rss_kib = StatusKiB(collector_pid, "VmRSS:");
  const long hwm_kib = StatusKiB(collector_pid, "VmHWM:");
  const std::string range = "[" + std::to_string(options.seconds) + "s]";
  const std::optional<double> scrape_max_s =
      PrometheusValue("max_over_time(scrape_duration_seconds{job=\"kovraf\"}" + range + ")");
  const std::optional<double> scrape_median_s = PrometheusValue(
      "quantile_over_time(0.5, scrape_duration_seconds{job=\"kovraf\"}" + range + ")");
  const std::optional<double> scrapes =
      PrometheusValue("count_over_time(scrape_duration_seconds{job=\"kovraf\"}" + range + ")");
  const std::optional<double> exporter_served =
      exporter ? PrometheusValue("sum(sum_over_time(up{job=\"snmp\"}" + range + "))")
               : std::nullopt;
  std::optional<FetchTimes> fetch_worst;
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
  const double skipped = due - done;
  std::printf(
      "polls:                   %.0f due, %.0f done, %.0f failed, %.0f skipped in %.1f s "
      "(%.0f done per s; %d expected per s)\n",
      due, done, failed, skipped, window_s, done / window_s,
      2 * options.count / options.interval_s);

  // Where the 99th percentile of the window's polls falls among the buckets.
  std::vector<std::pair<double, double>> window_lateness;  // cumulative, by upper bound
  for (const auto& [bound, count] : after->lateness) {
    const auto was = before->lateness.find(bound);
    window_lateness.emplace_back(bound, count - (was == before->lateness.end() ? 0 : was->second));
  }
  const double total = window_lateness.empty() ? 0 : window_lateness.back().second;
  std::optional<double> p99_bound;
  double within_50ms = 0;
  for (const auto& [bound, count] : window_lateness) {
    if (bound <= 0.05 + 1e-12) within_50ms = count;
    if (!p99_bound && total > 0 && count >= 0.99 * total) p99_bound = bound;
  }
  const double p99_ms = p99_bound.value_or(0) * 1000;
  const std::string p99_text = !p99_bound               ? "no polls"
                               : std::isinf(*p99_bound) ? "p99 > 5000 ms"
                                                        : "p99 <= " + Fixed(p99_ms, 0) + " ms";
  std::printf("lateness:                %s; %.2f %% of polls within 50 ms of their turn\n",
              p99_text.c_str(), total > 0 ? 100 * within_50ms / total : 0.0);

  const double samples = done + traps + pushes;
  const double collector_percent = 100 * collector_cpu / window_s;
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
    const double values = static_cast<double>(options.count) * options.seconds / kTrapSeconds;
    const double exporter_us_per_value = values > 0 ? exporter_cpu * 1e6 / values : 0;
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

  // Everything stops: Prometheus first, so that it scrapes nothing that is gone.
  const auto stopping = Clock::now();
  const int prometheus_exit = prometheus.Stop(kStopLimit);
  const int exporter_exit = exporter ? exporter->Stop(kStopLimit) : 0;
  const int collector_exit = collector.Stop(kStopLimit);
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
