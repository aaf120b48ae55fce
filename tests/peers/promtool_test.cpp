// The exposition as Prometheus's own tools read it: promtool lints the text format, the
// OpenMetrics parser of Prometheus's Python client reads OpenMetrics (promtool 2.42 reads the
// text format only); and the metrics server on a loopback port, with curl as the scraper.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "komumikacna/metrics/metrics_server.h"
#include "komumikacna/metrics/prometheus_exporter.h"
#include "komumikacna/watch/watch_table.h"
#include "net/socket.h"
#include "run_program.h"
#include "snmp/snmp_ber.h"

namespace {

using namespace std::chrono_literals;
using namespace komumikacna;
using namespace komumikacna::metrics;
using testing_support::ProgramResult;
using watch::Sample;
using watch::SampleStatus;

constexpr char kPrometheusAccept[] =
    "Accept: application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
    "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";

// Reads OpenMetrics on stdin strictly; prints the families and samples it found.
constexpr char kOpenMetricsCheck[] =
    "import sys\n"
    "from prometheus_client.openmetrics.parser import text_string_to_metric_families\n"
    "families = list(text_string_to_metric_families(sys.stdin.read()))\n"
    "print(len(families), sum(len(family.samples) for family in families))\n";

// Runs the program with `input` on its standard input: the child takes this process's over
// for the call, pointed at a file holding it.
ProgramResult RunWithInput(const char* path, std::vector<std::string> arguments,
                           const std::string& input) {
  char file[] = "/tmp/kovraf-exposition-XXXXXX";
  const int fd = mkstemp(file);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(fd, 0, SEEK_SET);
  const int saved = dup(STDIN_FILENO);
  dup2(fd, STDIN_FILENO);
  ProgramResult result =
      testing_support::RunProgram(path, std::move(arguments), {"PATH=/usr/bin:/bin"}, 30s);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(fd);
  unlink(file);
  return result;
}

ProgramResult Curl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(),
                   {"curl", "-q", "--silent", "--noproxy", "*", "--max-time", "15"});
  return testing_support::RunProgram("/usr/bin/curl", std::move(arguments), {}, 20s);
}

// A table of rows that show every kind of series, labels that need escaping among them.
class ExpositionPeers : public ::testing::Test {
 protected:
  ExpositionPeers() : exporter_(std::make_shared<PrometheusExporter>(table_)) {
    table_.AddSink(*exporter_);
    watch::WatchRequest modbus;
    modbus.host = "127.0.0.2";
    const std::uint32_t tank = table_.Add(modbus, 1000).id;
    table_.Rename(tank, "Tank \"A\"\\1\nnorth \xC3\xA9");
    watch::WatchRequest snmp;
    snmp.kind = watch::SourceKind::Snmp;
    snmp.host = "127.0.0.3";
    snmp.port = 161;
    snmp.oid = "1.3.6.1.2.1.1.3.0";
    const std::uint32_t uptime = table_.Add(snmp, 1000).id;
    table_.Add(Sample{tank, SampleStatus::Value, 1, 0, -1.5e-7, {}});
    table_.Add(Sample{uptime, SampleStatus::Failed, 1, 0, 0, "timeout: no reply within 2000 ms"});
    table_.Add(Sample{uptime, SampleStatus::Value, 2, 90'000, 1e300, {}});
    table_.Add(Sample{uptime, SampleStatus::Skipped, 3, 0, 0, {}});
    const std::vector<snmp::Varbind> varbinds = {
        {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.38783.0.1", snmp::kTypeOid}};
    TrapRecord trap;
    trap.agent = "127.0.0.2";
    trap.version = 1;
    trap.varbinds = varbinds;
    exporter_->Add(trap);
    exporter_->Add(PushRecord{"127.0.0.4", "PUSH \"7\"", "", ""});
    exporter_->SetHealth({2, 1});
  }

  watch::WatchTable table_;
  std::shared_ptr<PrometheusExporter> exporter_;
};

TEST_F(ExpositionPeers, PromtoolFindsNothingInTheTextFormat) {
  const std::string text = exporter_->Render(ExpositionFormat::Text004);
  ASSERT_NE(text.find("kovraf_value{"), std::string::npos);
  const ProgramResult lint =
      RunWithInput("/usr/bin/promtool", {"promtool", "check", "metrics"}, text);
  EXPECT_EQ(lint.exit_code, 0) << lint.output;
  EXPECT_EQ(lint.output, "");
  // It did read them: one line more, without HELP, is found.
  const ProgramResult flawed =
      RunWithInput("/usr/bin/promtool", {"promtool", "check", "metrics"}, text + "stray 1\n");
  EXPECT_NE(flawed.exit_code, 0);
  EXPECT_NE(flawed.output.find("stray no help text"), std::string::npos) << flawed.output;
}

TEST_F(ExpositionPeers, PrometheusClientReadsTheOpenMetrics) {
  const ProgramResult parsed =
      RunWithInput("/usr/bin/python3", {"python3", "-c", kOpenMetricsCheck},
                   exporter_->Render(ExpositionFormat::OpenMetrics));
  EXPECT_EQ(parsed.exit_code, 0) << parsed.output;
  // 12 families; samples: 2 values, 2 polls, 1 error, 2 skipped counts, 1 trap, 1 push, the
  // 5 figures of the collector's own and the lateness histogram's 12 buckets, sum and count.
  EXPECT_EQ(parsed.output, "12 28\n");
}

TEST_F(ExpositionPeers, ServerAnswersCurl) {
  auto server = std::make_unique<MetricsServer>(exporter_);
  std::string error;
  ASSERT_TRUE(server->Start("127.0.0.1:0", error)) << error;
  ASSERT_GT(server->Port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server->Port());

  // A client that connects and says nothing holds a place, not the server.
  net::TcpClient silent;
  ASSERT_TRUE(silent.Connect("127.0.0.1", std::to_string(server->Port())));

  const struct {
    const char* accept;
    ExpositionFormat format;
  } asks[] = {{kPrometheusAccept, ExpositionFormat::OpenMetrics},
              {"Accept: text/plain", ExpositionFormat::Text004}};
  for (const auto& ask : asks) {
    const ProgramResult reply = Curl({"--include", "-H", ask.accept, base + "/metrics"});
    ASSERT_EQ(reply.exit_code, 0) << reply.output;
    const std::size_t body = reply.output.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << reply.output;
    const std::string header = reply.output.substr(0, body + 2);
    EXPECT_TRUE(header.starts_with("HTTP/1.1 200 OK\r\n")) << header;
    EXPECT_NE(header.find("Content-Type: " + std::string(ContentType(ask.format)) + "\r\n"),
              std::string::npos)
        << header;
    EXPECT_EQ(reply.output.substr(body + 4), exporter_->Render(ask.format));
  }

  const struct {
    std::vector<std::string> arguments;
    const char* status;
  } refusals[] = {{{base + "/other"}, "404"},
                  {{"-X", "POST", "-d", "x", base + "/metrics"}, "405"}};
  for (const auto& refusal : refusals) {
    std::vector<std::string> arguments = {"--output", "/dev/null", "--write-out", "%{http_code}"};
    arguments.insert(arguments.end(), refusal.arguments.begin(), refusal.arguments.end());
    EXPECT_EQ(Curl(arguments).output, refusal.status);
  }

  // The port taken: the second server says why, in the socket layer's words.
  MetricsServer second(exporter_);
  const std::string taken = "127.0.0.1:" + std::to_string(server->Port());
  EXPECT_FALSE(second.Start(taken, error));
  EXPECT_EQ(error, "cannot listen on " + taken + ": Address already in use");

  // The silent client is let go once its time for a request is up.
  std::string received;
  EXPECT_FALSE(silent.Receive(8000, received));
  EXPECT_EQ(silent.LastError(), net::kErrClosedByPeer);

  net::TcpClient waiting;
  ASSERT_TRUE(waiting.Connect("127.0.0.1", std::to_string(server->Port())));
  const auto before = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

}  // namespace
