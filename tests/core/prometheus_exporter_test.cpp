// The Prometheus exposition of a Watch table: what a scrape reads after samples, traps and
// pushes came in, rows forgotten, and the format an Accept header picks.
#include "komumikacna/metrics/prometheus_exporter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "komumikacna/watch/watch_table.h"
#include "snmp/snmp_ber.h"

namespace {

using namespace komumikacna;
using namespace komumikacna::metrics;
using watch::Sample;
using watch::SampleStatus;

watch::WatchRequest Modbus(std::string host, std::uint16_t address, watch::ValueFormat format) {
  watch::WatchRequest request;
  request.host = std::move(host);
  request.register_address = address;
  request.format = format;
  return request;
}

watch::WatchRequest Snmp(std::string host, std::string oid) {
  watch::WatchRequest request;
  request.kind = watch::SourceKind::Snmp;
  request.host = std::move(host);
  request.port = 161;
  request.oid = std::move(oid);
  return request;
}

Sample Value(std::uint32_t row, double value, std::int32_t late_us = 0) {
  return {row, SampleStatus::Value, 1000, late_us, value, {}};
}
Sample Failed(std::uint32_t row, const std::string& why) {
  return {row, SampleStatus::Failed, 1000, 0, 0, why};
}
Sample Skipped(std::uint32_t row) { return {row, SampleStatus::Skipped, 1000, 0, 0, {}}; }

void Trap(PrometheusExporter& exporter, std::string_view agent, int version,
          std::string_view trap_oid, const std::vector<snmp::Varbind>& varbinds) {
  TrapRecord trap;
  trap.agent = agent;
  trap.version = version;
  trap.trap_oid = trap_oid;
  trap.varbinds = varbinds;
  exporter.Add(trap);
}

// Each line with its line feed.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\n");
  return text;
}

void Push(PrometheusExporter& exporter, std::string_view device) {
  exporter.Add(PushRecord{"127.0.0.9", device, "", "ID=..."});
}

class PrometheusExporterTest : public ::testing::Test {
 protected:
  PrometheusExporterTest() : exporter_(table_) {
    table_.AddSink(exporter_);
    tank_ = table_.Add(Modbus("127.0.0.2", 1000, watch::ValueFormat::Float32), 1000).id;
    uptime_ = table_.Add(Snmp("127.0.0.3", "1.3.6.1.2.1.1.3.0"), 1000).id;
    failing_ = table_.Add(Snmp("127.0.0.4", "1.3.6.1.4.1.38783.1.1"), 1000).id;
    silent_ = table_.Add(Modbus("127.0.0.5", 0, watch::ValueFormat::Int16), 1000).id;
    table_.Add(Modbus("127.0.0.6", 0, watch::ValueFormat::Int16), 1000);  // never polled
    table_.Rename(tank_, "Tank \"A\"\\1\nnorth");
  }

  watch::WatchTable table_;
  PrometheusExporter exporter_;
  std::uint32_t tank_ = 0, uptime_ = 0, failing_ = 0, silent_ = 0;
};

TEST_F(PrometheusExporterTest, RendersWhatCameIn) {
  table_.Add(Value(tank_, 21.5, kLatePollUs));  // just in time
  EXPECT_NE(exporter_.Render(ExpositionFormat::Text004).find("} 21.5\n"), std::string::npos);
  table_.SetScaling(tank_, 2, 1);
  table_.Add(Value(tank_, 21.5, kLatePollUs + 1));
  table_.Add(Value(uptime_, 12345, 6'000'000));  // beyond the last bound
  table_.Add(Skipped(uptime_));
  table_.Add(Value(failing_, 5));
  table_.Add(Failed(failing_, "timeout: no reply within 2000 ms"));
  table_.Add(Failed(failing_, "timeout: no reply within 2000 ms"));
  table_.Add(Failed(failing_, "SNMP value is not a number: ab\xff"));
  table_.Add(Skipped(silent_));
  table_.Flush();
  const std::vector<snmp::Varbind> v2c = {
      {"1.3.6.1.2.1.1.3.0", "77", 0x43},
      {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.38783.0.1", snmp::kTypeOid}};
  Trap(exporter_, "127.0.0.2", 1, "1.3.6.1.4.1.38783.0.1", v2c);
  Trap(exporter_, "127.0.0.2", 3, "1.3.6.1.4.1.38783.0.1", v2c);
  Trap(exporter_, "127.0.0.3", 0, "1.3.6.1.4.1.38783.0.3", {{"1.3.6.1.4.1.38783.2.1", "3", 0x02}});
  Push(exporter_, "PUSH-1");
  Push(exporter_, "PUSH-1");
  exporter_.SetHealth({3, 7});

  const std::string tank =
      R"(name="Tank \"A\"\\1\nnorth",device="127.0.0.2:502",source="Modbus 3:1000 float32 ABCD")";
  const std::string failing =
      R"(name="1.3.6.1.4.1.38783.1.1",device="127.0.0.4:161",source="SNMP 1.3.6.1.4.1.38783.1.1")";
  const std::string uptime =
      R"(name="1.3.6.1.2.1.1.3.0",device="127.0.0.3:161",source="SNMP 1.3.6.1.2.1.1.3.0")";
  const std::string silent =
      R"(name="Register 0",device="127.0.0.5:502",source="Modbus 3:0 int16 ABCD")";
  const std::string help_value =
      "# HELP kovraf_value A watched row's last value as shown (reading * scale + offset); none "
      "before its first answer or after a failed poll.";
  EXPECT_EQ(
      exporter_.Render(ExpositionFormat::Text004),
      Lines({
          "# HELP kovraf_dropped_samples_total Samples an outlet could not keep.",
          "# TYPE kovraf_dropped_samples_total counter",
          "kovraf_dropped_samples_total 7",
          "# HELP kovraf_outlet_queue Samples waiting for an outlet.",
          "# TYPE kovraf_outlet_queue gauge",
          "kovraf_outlet_queue 3",
          "# HELP kovraf_poll_errors_total Failed polls of a watched row, by the poller's "
          "reason.",
          "# TYPE kovraf_poll_errors_total counter",
          "kovraf_poll_errors_total{" + failing +
              ",reason=\"SNMP value is not a number: ab\xEF\xBF\xBD\"} 1",
          "kovraf_poll_errors_total{" + failing + ",reason=\"timeout: no reply within 2000 ms\"} 2",
          "# HELP kovraf_poll_lateness_seconds How long after its turn each poll was sent, over "
          "all rows' polls answered or failed.",
          "# TYPE kovraf_poll_lateness_seconds histogram",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.001\"} 4",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.005\"} 4",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.01\"} 4",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.025\"} 4",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.05\"} 5",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.1\"} 6",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.25\"} 6",
          "kovraf_poll_lateness_seconds_bucket{le=\"0.5\"} 6",
          "kovraf_poll_lateness_seconds_bucket{le=\"1.0\"} 6",
          "kovraf_poll_lateness_seconds_bucket{le=\"2.5\"} 6",
          "kovraf_poll_lateness_seconds_bucket{le=\"5.0\"} 6",
          "kovraf_poll_lateness_seconds_bucket{le=\"+Inf\"} 7",
          "kovraf_poll_lateness_seconds_sum 6.100001",
          "kovraf_poll_lateness_seconds_count 7",
          "# HELP kovraf_polls_done_total Polls answered or failed over all rows.",
          "# TYPE kovraf_polls_done_total counter",
          "kovraf_polls_done_total 7",
          "# HELP kovraf_polls_due_total Turns due over all rows: polls answered, failed or "
          "skipped.",
          "# TYPE kovraf_polls_due_total counter",
          "kovraf_polls_due_total 9",
          "# HELP kovraf_polls_late_total Polls sent more than 50 ms after their turn.",
          "# TYPE kovraf_polls_late_total counter",
          "kovraf_polls_late_total 2",
          "# HELP kovraf_polls_total Polls of a watched row that were answered or failed.",
          "# TYPE kovraf_polls_total counter",
          "kovraf_polls_total{" + uptime + "} 1",
          "kovraf_polls_total{" + failing + "} 4",
          "kovraf_polls_total{" + silent + "} 0",
          "kovraf_polls_total{" + tank + "} 2",
          "# HELP kovraf_pushes_total Pushes received, by device ID.",
          "# TYPE kovraf_pushes_total counter",
          "kovraf_pushes_total{device=\"PUSH-1\"} 2",
          "# HELP kovraf_skipped_turns_total Turns of a watched row not taken: its previous "
          "poll had not ended.",
          "# TYPE kovraf_skipped_turns_total counter",
          "kovraf_skipped_turns_total{" + uptime + "} 1",
          "kovraf_skipped_turns_total{" + failing + "} 0",
          "kovraf_skipped_turns_total{" + silent + "} 1",
          "kovraf_skipped_turns_total{" + tank + "} 0",
          "# HELP kovraf_traps_total Notifications received, by sender and the OID they name "
          "(snmpTrapOID.0; for SNMPv1 the one made of enterprise and trap numbers).",
          "# TYPE kovraf_traps_total counter",
          "kovraf_traps_total{agent=\"127.0.0.2\",trap=\"1.3.6.1.4.1.38783.0.1\"} 2",
          "kovraf_traps_total{agent=\"127.0.0.3\",trap=\"1.3.6.1.4.1.38783.0.3\"} 1",
          help_value,
          "# TYPE kovraf_value gauge",
          "kovraf_value{" + uptime + "} 12345",
          "kovraf_value{" + tank + "} 44",
      }));
}

TEST_F(PrometheusExporterTest, OpenMetricsNamesCountersWithoutTotalAndEnds) {
  table_.Add(Value(uptime_, 0.25));
  const std::string text = exporter_.Render(ExpositionFormat::OpenMetrics);
  EXPECT_NE(text.find("# TYPE kovraf_polls counter\nkovraf_polls_total{"), std::string::npos);
  EXPECT_NE(text.find("# TYPE kovraf_value gauge\nkovraf_value{"), std::string::npos);
  EXPECT_NE(text.find("# TYPE kovraf_poll_lateness_seconds histogram\n"
                      "kovraf_poll_lateness_seconds_bucket{le=\"0.001\"} 1\n"),
            std::string::npos);
  EXPECT_TRUE(
      text.ends_with("kovraf_value{name=\"1.3.6.1.2.1.1.3.0\",device=\"127.0.0.3:161\","
                     "source=\"SNMP 1.3.6.1.2.1.1.3.0\"} 0.25\n# EOF\n"));
}

TEST_F(PrometheusExporterTest, ForgetDropsTheRowsSeriesAndKeepsTheTotals) {
  table_.Add(Value(tank_, 1));
  table_.Add(Failed(failing_, "timeout: no reply within 2000 ms"));
  exporter_.Forget(failing_);
  const std::string text = exporter_.Render(ExpositionFormat::Text004);
  EXPECT_EQ(text.find("127.0.0.4"), std::string::npos);
  EXPECT_NE(text.find("127.0.0.2:502"), std::string::npos);
  EXPECT_NE(text.find("kovraf_polls_done_total 2\n"), std::string::npos);
}

TEST_F(PrometheusExporterTest, SenderLabelsPastTheLimitAreCountedTogether) {
  for (std::size_t i = 0; i < kMaxEventSeries + 5; ++i) Push(exporter_, std::to_string(i));
  const std::string text = exporter_.Render(ExpositionFormat::Text004);
  EXPECT_NE(text.find("kovraf_pushes_total{device=\"(other)\"} 5\n"), std::string::npos);
  EXPECT_EQ(text.find("device=\"" + std::to_string(kMaxEventSeries) + "\""), std::string::npos);
}

TEST(FormatForAccept, NamesOpenMetricsOnlyWhenAskedFor) {
  const struct {
    const char* accept;
    ExpositionFormat format;
  } cases[] = {
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
       "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       ExpositionFormat::OpenMetrics},
      {"Application/OpenMetrics-Text; version=1.0.0", ExpositionFormat::OpenMetrics},
      {"text/plain", ExpositionFormat::Text004},
      {"", ExpositionFormat::Text004},
      {"*/*", ExpositionFormat::Text004},
      {"application/openmetrics-text;q=0,text/plain", ExpositionFormat::Text004},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatForAccept(c.accept), c.format) << c.accept;
}

}  // namespace
