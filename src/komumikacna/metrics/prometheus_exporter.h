// What kovraf-collect shows Prometheus: each watched row's last value and its counts, the
// traps and pushes received, and the collector's own health, rendered in the text format 0.0.4
// or in OpenMetrics. Samples come in as to a sink of the Watch table, on the table's thread;
// traps and pushes as to an event sink, on the receivers' threads; Render may run on any
// thread. It does no I/O: MetricsServer serves it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/metrics/exposition_writer.h"
#include "komumikacna/watch/sample_sink.h"
#include "komumikacna/watch/watch_table.h"

namespace komumikacna::metrics {

// The format an Accept header asks for: OpenMetrics only when it names
// application/openmetrics-text (and does not refuse it with q=0).
ExpositionFormat FormatForAccept(std::string_view accept);
// The Content-Type that goes with it.
const char* ContentType(ExpositionFormat format);

// A poll sent later than this after its turn counts as late.
inline constexpr std::int32_t kLatePollUs = 50'000;
// The upper bounds of kovraf_poll_lateness_seconds' buckets, +Inf beyond the last.
inline constexpr std::array<std::int32_t, 11> kLatenessBoundsUs = {
    1'000, 5'000, 10'000, 25'000, 50'000, 100'000, 250'000, 500'000, 1'000'000, 2'500'000,
    5'000'000};
// Label sets kept per family of traps or pushes (their labels come from the senders), and
// error reasons per row: what comes beyond is counted under the label value kOtherLabel, so
// that sums stay right while a flood of new labels cannot grow the exposition without end.
inline constexpr std::size_t kMaxEventSeries = 1000;
inline constexpr std::size_t kMaxReasonsPerRow = 32;
inline constexpr char kOtherLabel[] = "(other)";

// The collector's figures beyond the rows' own; the collector sets them as they change.
struct CollectorHealth {
  std::uint64_t outlet_queue = 0;     // samples waiting for an outlet
  std::uint64_t dropped_samples = 0;  // samples an outlet could not keep
};

class PrometheusExporter final : public watch::SampleSink, public EventSink {
 public:
  // Reads the rows' names, devices and sources from `table` when their samples come.
  explicit PrometheusExporter(const watch::WatchTable& table) : table_(table) {}

  // The table's thread.
  void Add(const watch::Sample& sample) override;
  // Nothing: samples count as they come.
  void Flush() override {}
  // A row that is gone: its series go.
  void Forget(std::uint32_t row);
  void SetHealth(const CollectorHealth& health);

  // The receivers' threads.
  void Add(const TrapRecord& trap) override;
  void Add(const PushRecord& push) override;

  // Any thread.
  std::string Render(ExpositionFormat format) const;

 private:
  struct ErrorCount {
    std::string reason;  // as the poller said it
    std::string label;   // reason="…"
    std::uint64_t count = 0;
  };
  // One row's series. Its labels are escaped once, when the texts they come from change.
  struct RowSeries {
    std::uint32_t id = 0;
    std::string name;
    std::string device;
    std::string source;
    std::string labels;  // name="…",device="…",source="…"
    std::optional<double> shown;
    std::uint64_t polls = 0;
    std::uint64_t skipped = 0;
    std::vector<ErrorCount> errors;  // in the order of their labels
  };

  static void TakeTexts(RowSeries& series, const watch::WatchRow& row);
  static void CountError(RowSeries& series, const std::string& reason);
  static void CountEvent(std::map<std::string, std::uint64_t>& counts, std::string labels,
                         const std::string& other_labels);

  const watch::WatchTable& table_;  // read on the table's thread only
  mutable std::mutex lock_;
  std::unordered_map<std::uint32_t, RowSeries> rows_;
  std::map<std::string, std::uint64_t> traps_;   // by labels
  std::map<std::string, std::uint64_t> pushes_;  // by labels
  std::uint64_t polls_due_ = 0;
  std::uint64_t polls_done_ = 0;
  std::uint64_t polls_late_ = 0;
  // Polls answered or failed, by how late they were sent: one bucket per bound, then +Inf.
  std::array<std::uint64_t, kLatenessBoundsUs.size() + 1> lateness_{};
  std::uint64_t lateness_sum_us_ = 0;
  CollectorHealth health_;
};

}  // namespace komumikacna::metrics
