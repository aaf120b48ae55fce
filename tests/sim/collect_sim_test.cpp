// kovraf-collect as a site runs it: a watch list read from a file, one simulated controller on
// loopback, and a real Prometheus started here that scrapes the collector. Also what a service
// meets: a reload by SIGHUP (good and bad lists), a SIGKILL and a start again, SIGTERM.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "influx_server.h"
#include "komumikacna/settings.h"
#include "mqtt_broker.h"
#include "run_program.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::RunProgram;
using testing_support::SimProcess;

constexpr char kDevice[] = "127.0.0.83";
constexpr int kModbusPort = 15802;
constexpr int kSnmpPort = 15861;
constexpr int kHttpPort = 15880;
constexpr int kTrapPort = 15862;
constexpr int kPushPort = 15881;
constexpr char kMetrics[] = "127.0.0.1:15890";
constexpr char kPrometheus[] = "127.0.0.1:15899";
constexpr char kOutputOid[] = "1.3.6.1.4.1.38783.5.1.3.0";

// A file that does not exist yet reads as an empty string, which lets a test poll for a file the
// collector has still to make. Binary mode keeps the '\r' that the CSV checks expect.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed by the end of the statement, so the whole text is in the file
// before a caller sends SIGHUP.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// curl's body for `url`, or nothing.
std::optional<std::string> Fetch(const std::string& url) {
  // With -f an HTTP error status gives a non-zero exit code, so an error page is never taken for a
  // body.
  auto result = RunProgram("/usr/bin/curl", {"curl", "-sf", "--max-time", "5", url}, {}, 10s);
  if (result.exit_code != 0) return std::nullopt;
  return result.output;
}

// The lines of the collector's /metrics that start with `series`.
std::vector<std::string> Series(const std::string& metrics, const std::string& series) {
  std::vector<std::string> lines;
  std::istringstream in(metrics);
  for (std::string line; std::getline(in, line);) {
    // A prefix match: a series may be given with its label set still open, as in
    // kovraf_value{name="Missing", whatever labels follow. HELP and TYPE lines begin with '#' and
    // so do not match.
    if (line.rfind(series, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The number at the end of the one line of `series`, or nothing.
std::optional<double> SeriesValue(const std::string& metrics, const std::string& series) {
  const auto lines = Series(metrics, series);
  // Several matching lines are as useless as none, because the caller could not tell which one it
  // got.
  if (lines.size() != 1) return std::nullopt;
  // The last space is the one before the number; a label such as "Output 3" holds a space of its
  // own.
  return std::stod(lines[0].substr(lines[0].rfind(' ') + 1));
}

// Waits up to `limit` for `condition`, checking every 100 ms.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = 30s) {
  // The condition is tried at least once, and once more after the last sleep. The deadline is
  // looked at only between tries, so a slow condition, such as a fetch of up to 5 s, can run past
  // it.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Each row ends in a newline and keeps its keys at four spaces, so rows can be joined under
// "rows:" and a test can append one more key to the last of them.
const std::string kSetpointRow = std::string(R"(  - name: Setpoint
    device: )") + kDevice + R"(
    port: )" + std::to_string(kModbusPort) + R"(
    interval_ms: 200
    scale: 0.5
    modbus: { function: 3, register: 1008, format: int16 }
)";
const std::string kOutputRow = std::string(R"(  - name: Output 3
    device: )") + kDevice + R"(
    port: )" + std::to_string(kSnmpPort) + R"(
    interval_ms: 200
    snmp: { oid: )" + kOutputOid + R"(, version: v2c }
)";
// The poll of register 9999 is expected to be answered with a Modbus exception, which gives a row
// that is polled but never has a value.
const std::string kMissingRow = std::string(R"(  - name: Missing
    device: )") + kDevice + R"(
    port: )" + std::to_string(kModbusPort) + R"(
    interval_ms: 200
    modbus: { function: 3, register: 9999, format: int16 }
)";

// Each test gets a fresh directory and simulator; the collector and Prometheus are started by the
// tests that need them. A fatal failure in SetUp skips the test body, but TearDown still runs.
class CollectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/collect-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    sim_ = std::make_unique<SimProcess>(std::vector<std::string>{
        "--count", "1", "--first-address", kDevice, "--modbus-port",
        std::to_string(kModbusPort), "--snmp-port", std::to_string(kSnmpPort), "--http-port",
        std::to_string(kHttpPort), "--trap-to", "127.0.0.1:" + std::to_string(kTrapPort),
        "--push-to", "127.0.0.1:" + std::to_string(kPushPort), "--interval", "1"});
    ASSERT_TRUE(sim_->WaitForLine("Ctrl+C stops.")) << sim_->Output();
    WriteKnownValues();
  }

  void TearDown() override {
    // The directory goes last, because the collector's state and Prometheus's storage lie in it.
    collector_.reset();
    prometheus_.reset();
    sim_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Holding register 1008 keeps 4242, 2121 at the rows' scale 0.5 (written by libmodbus);
  // output 3 is on (set by net-snmp's snmpset).
  void WriteKnownValues() {
    modbus_t* context = modbus_new_tcp(kDevice, kModbusPort);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(modbus_connect(context), 0);
    // EXPECT and not ASSERT, so that a failed write still reaches the close and the free. The call
    // returns the number of registers written, here 1.
    EXPECT_EQ(modbus_write_register(context, 1008, 4242), 1);
    modbus_close(context);
    modbus_free(context);
    const auto set = RunProgram(
        "/usr/bin/snmpset",
        {"snmpset", "-v2c", "-c", komumikacna::DefaultWriteCommunity(),
         std::string(kDevice) + ":" + std::to_string(kSnmpPort), kOutputOid, "i", "1"},
        {}, 10s);
    ASSERT_EQ(set.exit_code, 0) << set.output;
  }

  // Every call overwrites the same site.yaml. A call while the collector runs therefore prepares
  // what the next SIGHUP will read. `rest` holds further top-level keys, such as receivers or
  // outlets.
  std::filesystem::path List(const std::string& rows, const std::string& rest = "") {
    const auto path = dir_ / "site.yaml";
    WriteFile(path, "rows:\n" + rows + rest);
    return path;
  }

  void StartCollector(const std::filesystem::path& list, std::vector<std::string> extra = {}) {
    // The state directory is the same for each start within a test, so a second start finds what
    // the first one left there.
    std::vector<std::string> arguments{"--state-dir", (dir_ / "state").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(list.string());
    // The new process is created before the old object is released, so a test that starts twice
    // calls Stop in between; otherwise two collectors would share ports and state for a while.
    collector_ = std::make_unique<ChildProcess>(KOVRAF_COLLECT_PATH, arguments);
    ASSERT_TRUE(collector_->WaitForLine("info: watching")) << collector_->Output();
  }

  // A failed fetch gives an empty text, in which SeriesValue finds nothing, so a waiting test
  // simply tries again.
  std::string Metrics() { return Fetch(std::string("http://") + kMetrics + "/metrics").value_or(""); }

  std::filesystem::path dir_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<ChildProcess> collector_;
  std::unique_ptr<ChildProcess> prometheus_;
};

// Prometheus's value of `query`, as its HTTP API gives it, or nothing.
std::optional<std::string> PrometheusValue(const std::string& query) {
  // `query` goes into the URL as it is, so callers must percent-encode braces, quotes and spaces:
  // %7B, %22, %20.
  const auto body = Fetch(std::string("http://") + kPrometheus + "/api/v1/query?query=" + query);
  if (!body) return std::nullopt;
  std::smatch match;
  // From "value":[12.5,"2121"] this captures 2121. An empty result has no such pair, so an unknown
  // series gives nothing.
  static const std::regex value(R"re("value":\[[0-9.]+,"([^"]*)"\])re");
  if (!std::regex_search(*body, match, value)) return std::nullopt;
  return match[1].str();
}

TEST_F(CollectTest, PrometheusScrapesTheValuesTheSimulatorHolds) {
  const std::string receivers = "receivers:\n  traps: { port: " + std::to_string(kTrapPort) +
                                " }\n  pushes: { port: " + std::to_string(kPushPort) + " }\n";
  StartCollector(List(kSetpointRow + kOutputRow + kMissingRow, receivers),
                 {"--metrics", kMetrics});
  const auto config = dir_ / "prometheus.yml";
  WriteFile(config, std::string("global:\n  scrape_interval: 1s\nscrape_configs:\n"
                                "  - job_name: kovraf\n    static_configs:\n"
                                "      - targets: ['") + kMetrics + "']\n");
  prometheus_ = std::make_unique<ChildProcess>(
      "/usr/bin/prometheus",
      std::vector<std::string>{"--config.file=" + config.string(),
                               "--storage.tsdb.path=" + (dir_ / "tsdb").string(),
                               std::string("--web.listen-address=") + kPrometheus});

  // The query is up{job="kovraf"}. It gets 60 s because the wait also covers Prometheus's own
  // start. An empty optional never equals "1", so failed fetches just prolong the wait.
  EXPECT_TRUE(WaitFor([] { return PrometheusValue("up%7Bjob%3D%22kovraf%22%7D") == "1"; }, 60s));
  EXPECT_TRUE(WaitFor([] {
    return PrometheusValue("kovraf_value%7Bname%3D%22Setpoint%22%7D") == "2121";
  }));
  EXPECT_TRUE(WaitFor([] {
    return PrometheusValue("kovraf_value%7Bname%3D%22Output%203%22%7D") == "1";
  }));
  // Traps and pushes of the controller are counted, once each arrived.
  EXPECT_TRUE(WaitFor([] {
    const auto traps = PrometheusValue("sum(kovraf_traps_total)");
    const auto pushes = PrometheusValue("sum(kovraf_pushes_total)");
    // Both sums must exist before they are converted: a sum over no series has no value at all,
    // not 0.
    return traps && pushes && std::stod(*traps) >= 1 && std::stod(*pushes) >= 1;
  }));

  // A row whose polls fail has no value, and its errors say why.
  const std::string metrics = Metrics();
  EXPECT_TRUE(Series(metrics, "kovraf_value{name=\"Missing\"").empty()) << metrics;
  const auto errors = Series(metrics, "kovraf_poll_errors_total{name=\"Missing\"");
  // Fatal, because the next line reads errors[0].
  ASSERT_EQ(errors.size(), 1u) << metrics;
  EXPECT_NE(errors[0].find("exception"), std::string::npos) << errors[0];
  EXPECT_EQ(PrometheusValue("kovraf_value%7Bname%3D%22Missing%22%7D"), std::nullopt);

  collector_->Signal(SIGTERM);
  const auto asked = std::chrono::steady_clock::now();
  // Stop may take 5 s, but the next check allows only 2 s from the signal, so a slow shutdown
  // fails even if its exit code is 0.
  EXPECT_EQ(collector_->Stop(5s), 0) << collector_->Output();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
}

TEST_F(CollectTest, SighupKeepsTheRowsThatStayAndABadListChangesNothing) {
  const auto list = List(kSetpointRow);
  StartCollector(list, {"--metrics", kMetrics});
  const std::string setpoint_polls = "kovraf_polls_total{name=\"Setpoint\"";
  // Wait for a history of at least five polls, so that a count begun anew by the reload would
  // start below `before`.
  ASSERT_TRUE(WaitFor([&] { return SeriesValue(Metrics(), setpoint_polls).value_or(0) >= 5; }));

  List(kSetpointRow + kOutputRow);
  // Read before the signal, so that it is a lower bound for a counter that keeps running.
  const double before = SeriesValue(Metrics(), setpoint_polls).value_or(0);
  collector_->Signal(SIGHUP);
  ASSERT_TRUE(collector_->WaitForLine("info: reloaded")) << collector_->Output();
  EXPECT_TRUE(WaitFor([&] {
    return SeriesValue(Metrics(), "kovraf_value{name=\"Output 3\"") == 1.0;
  }));
  // The staying row went on counting: neither its history nor its schedule started again.
  EXPECT_GE(SeriesValue(Metrics(), setpoint_polls).value_or(0), before);

  // This list is wrong in its unknown key and also lacks Output 3. That row still having a value
  // below shows that the earlier list runs on, not the good part of this one.
  WriteFile(list, "rows:\n" + kSetpointRow + "    intervall: 5\n");
  collector_->Signal(SIGHUP);
  ASSERT_TRUE(collector_->WaitForLine("the running list stays")) << collector_->Output();
  EXPECT_NE(collector_->Output().find("error: reload: " + list.string() + ":"), std::string::npos)
      << collector_->Output();
  const std::string metrics = Metrics();
  EXPECT_EQ(SeriesValue(metrics, "kovraf_value{name=\"Setpoint\""), 2121.0) << metrics;
  EXPECT_EQ(SeriesValue(metrics, "kovraf_value{name=\"Output 3\""), 1.0) << metrics;
}

TEST_F(CollectTest, AKilledCollectorStartsAgainWithoutHarm) {
  const std::string receivers = "receivers:\n  traps: { port: " + std::to_string(kTrapPort) + " }\n";
  const auto csv = dir_ / "samples.csv";
  const auto list = List(kSetpointRow, receivers);
  StartCollector(list, {"--csv", csv.string()});
  ASSERT_TRUE(WaitFor([&] { return Slurp(csv).find("Setpoint") != std::string::npos; }));
  // Taken before the kill, to be compared with what the second start leaves in the same file.
  const std::string engine = Slurp(dir_ / "state" / "snmp-engine");
  ASSERT_FALSE(engine.empty());
  collector_->Signal(SIGKILL);
  // The process must be gone before the lines are counted and the next one starts. Its exit code
  // is ignored, since a killed process has no normal one.
  collector_->Stop(5s);

  const auto lines = [&] {
    const std::string text = Slurp(csv);
    return std::count(text.begin(), text.end(), '\n');
  };
  // Counted between the two runs, when nobody writes. The second run must add to the file: five
  // more lines than this have to appear.
  const auto lines_before = lines();
  StartCollector(list, {"--csv", csv.string()});
  ASSERT_TRUE(WaitFor([&] { return lines() >= lines_before + 5; }));
  EXPECT_EQ(collector_->Stop(5s), 0) << collector_->Output();

  // One header, and every line whole: five fields, the value the register holds.
  const std::string recorded = Slurp(csv);
  std::istringstream in(recorded);
  std::string line;
  // getline removes the '\n' but leaves the '\r', so the expected texts end in one. A second
  // header after the restart would fail the sample pattern below.
  std::getline(in, line);
  EXPECT_EQ(line, "time,name,device,source,value\r");
  int samples = 0;
  static const std::regex whole(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,Setpoint,127\.0\.0\.83:15802,Modbus 3:1008 int16 ABCD,2121\r$)");
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, whole)) << line;
    ++samples;
  }
  // One sample was awaited before the kill and five more lines after it, so at least six are due.
  EXPECT_GT(samples, 5);
  // The SNMP engine is the same one, started once more.
  const std::string again = Slurp(dir_ / "state" / "snmp-engine");
  // The first line of the state file must survive the restart, while the file as a whole must have
  // changed.
  EXPECT_EQ(again.substr(0, again.find('\n')), engine.substr(0, engine.find('\n')));
  EXPECT_NE(again, engine);
}

// What InfluxDB and the broker did not take while they were away waits in the spool, through
// a SIGKILL of the collector, and arrives once, every sample, when both are back.
TEST_F(CollectTest, WhatItsPeersMissedArrivesAfterAKill) {
  // Both peers are made here but started only after the kill: the list needs their URLs while
  // nothing answers there yet.
  testing_support::InfluxServer influx;
  std::filesystem::create_directory(dir_ / "broker");
  testing_support::Broker broker(dir_ / "broker");
  const auto list = List(kSetpointRow, "outlets:\n  influx:\n    url: " + influx.WriteUrl() +
                                           "\n  mqtt:\n    url: " + broker.Url() + "\n");
  const std::vector<std::string> options{"--metrics", kMetrics, "--spool",
                                         (dir_ / "spool").string()};
  StartCollector(list, options);
  const std::string polls = "kovraf_polls_total{name=\"Setpoint\"";
  ASSERT_TRUE(WaitFor([&] { return SeriesValue(Metrics(), polls).value_or(0) >= 10; }));
  const std::string held = Metrics();
  // The count and the queue length come from the same scrape, so they can be compared. With 10
  // polls, two outlets must hold at least 20 samples.
  const auto polled = static_cast<std::size_t>(SeriesValue(held, polls).value_or(0));
  // Both outlets hold every sample: nobody took any.
  EXPECT_GE(SeriesValue(held, "kovraf_outlet_queue").value_or(0), 2.0 * static_cast<double>(polled))
      << held;
  collector_->Signal(SIGKILL);
  collector_->Stop(5s);

  ASSERT_TRUE(influx.Start());
  ASSERT_TRUE(influx.CreateDatabase());
  ASSERT_TRUE(broker.Start());
  testing_support::Subscriber subscriber(broker.Port(), "kovraf/#");
  // The subscription must stand before the collector starts again, or messages sent from the spool
  // at once could pass unseen.
  ASSERT_TRUE(subscriber.Ready("kovraf/probe"));
  StartCollector(list, options);
  // At least, not exactly: the restarted collector goes on polling and adds samples of its own.
  EXPECT_TRUE(WaitFor([&] { return influx.Count("kovraf") >= polled; }));
  EXPECT_TRUE(subscriber.WaitUntil(
      [&](const auto&) { return subscriber.Data().size() >= polled; }, 30s));
  // Every seq once: the messages spooled before the kill and those after.
  std::set<std::uint64_t> seqs;
  for (const testing_support::Message& message : subscriber.Data()) {
    EXPECT_EQ(message.topic, "kovraf/127.0.0.83:15802/Setpoint");
    // insert reports false for a seq already in the set, which is how a message delivered twice
    // shows up.
    EXPECT_TRUE(seqs.insert(testing_support::SeqOf(message.payload)).second) << message.payload;
  }
  EXPECT_EQ(seqs.size(), subscriber.Data().size());
  EXPECT_EQ(*seqs.begin(), 1u);
  // The set is ordered and free of duplicates, so starting at 1 and ending at its own size means
  // no gaps. With {1, 2, 4} the last is 4 but the size 3.
  EXPECT_EQ(*seqs.rbegin(), seqs.size());
  EXPECT_EQ(collector_->Stop(5s), 0) << collector_->Output();
}

// No fixture, as none of these runs needs a simulator: they check a list or reject the arguments,
// then exit.
TEST(CollectCheck, SaysOkOrWhatIsWrong) {
  char pattern[] = "/tmp/collect-check-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  WriteFile(dir / "good.yaml", "rows:\n" + kSetpointRow);
  WriteFile(dir / "bad.yaml", "rows:\n" + kSetpointRow + "    intervall: 5\n");
  const std::string good = (dir / "good.yaml").string();
  const std::string bad = (dir / "bad.yaml").string();
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    std::string output;
  } cases[] = {
      {{"--check", good}, 0, "ok\n"},
      {{"--check", bad}, 1, bad + ":8:5: unknown key \"intervall\"\n"},
      {{"--traps", "70000", good}, 2, "kovraf-collect: --traps: \"70000\" is not a port"},
      {{"--check"}, 2, "kovraf-collect: no watch list given"},
  };
  for (const auto& each : cases) {
    std::vector<std::string> arguments{"kovraf-collect"};
    arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
    const auto result = RunProgram(KOVRAF_COLLECT_PATH, arguments, {}, 10s);
    EXPECT_EQ(result.exit_code, each.exit_code) << result.output;
    // Only the start of the output is compared, so more text may follow the expected message.
    EXPECT_EQ(result.output.substr(0, each.output.size()), each.output) << result.output;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

// Each run in a network namespace of its own where it may (as root): the simulator's ports,
// its discovery port among them, are then its alone, whatever other tests run beside it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before any test runs, because child processes inherit the network namespace their parent is in
  // when they start.
  testing_support::IsolateNetwork();
  return RUN_ALL_TESTS();
}
