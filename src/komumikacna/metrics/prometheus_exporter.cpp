#include "komumikacna/metrics/prometheus_exporter.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "komumikacna/text_helpers.h"

namespace komumikacna::metrics {
namespace {

std::string Labels(std::string_view name_1, std::string_view value_1, std::string_view name_2 = {},
                   std::string_view value_2 = {}) {
  std::string labels;
  AppendLabel(labels, name_1, value_1);
  if (!name_2.empty()) AppendLabel(labels, name_2, value_2);
  return labels;
}

// The text before the first `separator` (all of it when there is none); `rest` goes on after.
std::string_view NextPiece(std::string_view& rest, char separator) {
  const std::size_t at = rest.find(separator);
  const std::string_view piece = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return piece;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Joined(const std::string& first, const std::string& second) {
  return first + "," + second;
}

}  // namespace

ExpositionFormat FormatForAccept(std::string_view accept) {
  while (!accept.empty()) {
    std::string_view range = NextPiece(accept, ',');
    if (UpperAscii(Trimmed(NextPiece(range, ';'))) != "APPLICATION/OPENMETRICS-TEXT") continue;
    bool refused = false;
    while (!range.empty()) {
      const std::string_view parameter = Trimmed(NextPiece(range, ';'));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
          parameter[1] == '=') {
        refused = parameter.find_first_not_of("0.", 2) == std::string_view::npos;  // q=0.0
      }
    }
    if (!refused) return ExpositionFormat::OpenMetrics;
  }
  return ExpositionFormat::Text004;
}

const char* ContentType(ExpositionFormat format) {
  return format == ExpositionFormat::OpenMetrics
             ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
             : "text/plain; version=0.0.4; charset=utf-8";
}

void PrometheusExporter::TakeTexts(RowSeries& series, const watch::WatchRow& row) {
  std::string device = watch::DeviceText(row.request);
  std::string source = watch::SourceText(row.request);
  if (series.name == row.name && series.device == device && series.source == source &&
      !series.labels.empty()) {
    return;
  }
  series.name = row.name;
  series.device = std::move(device);
  series.source = std::move(source);
  series.labels.clear();
  AppendLabel(series.labels, "name", series.name);
  AppendLabel(series.labels, "device", series.device);
  AppendLabel(series.labels, "source", series.source);
}

void PrometheusExporter::CountError(RowSeries& series, const std::string& reason) {
  std::vector<ErrorCount>& errors = series.errors;
  const auto known = [&](const std::string& text) {
    return std::find_if(errors.begin(), errors.end(),
                        [&](const ErrorCount& error) { return error.reason == text; });
  };
  auto found = known(reason);
  if (found == errors.end() && errors.size() >= kMaxReasonsPerRow) found = known(kOtherLabel);
  if (found != errors.end()) {
    ++found->count;
    return;
  }
  ErrorCount error{errors.size() < kMaxReasonsPerRow ? reason : kOtherLabel, {}, 1};
  AppendLabel(error.label, "reason", error.reason);
  const auto at = std::lower_bound(errors.begin(), errors.end(), error.label,
                                   [](const ErrorCount& known_error, const std::string& label) {
                                     return known_error.label < label;
                                   });
  errors.insert(at, std::move(error));
}

void PrometheusExporter::CountEvent(std::map<std::string, std::uint64_t>& counts,
                                    std::string labels, const std::string& other_labels) {
  if (const auto found = counts.find(labels); found != counts.end()) {
    ++found->second;
  } else if (counts.size() < kMaxEventSeries) {
    counts.emplace(std::move(labels), 1);
  } else {
    ++counts[other_labels];
  }
}

void PrometheusExporter::Add(const watch::Sample& sample) {
  const bool done = sample.status != watch::SampleStatus::Skipped;
  const watch::WatchRow* row = table_.Find(sample.row);
  std::lock_guard lock(lock_);
  ++polls_due_;
  if (done) {
    ++polls_done_;
    if (sample.late_us > kLatePollUs) ++polls_late_;
    // A poll sent early counts as on time.
    const std::int32_t late_us = std::max<std::int32_t>(sample.late_us, 0);
    ++lateness_[static_cast<std::size_t>(
        std::lower_bound(kLatenessBoundsUs.begin(), kLatenessBoundsUs.end(), late_us) -
        kLatenessBoundsUs.begin())];
    lateness_sum_us_ += static_cast<std::uint64_t>(late_us);
  }
  if (row == nullptr) return;
  const auto [entry, added] = rows_.try_emplace(sample.row);
  RowSeries& series = entry->second;
  series.id = sample.row;
  // A skipped turn changes nothing of the row but its count: its texts are not read again.
  if (done || added) TakeTexts(series, *row);
  series.shown = row->ShownValue();
  if (!done) {
    ++series.skipped;
    return;
  }
  ++series.polls;
  if (sample.status == watch::SampleStatus::Failed) CountError(series, sample.error);
}

void PrometheusExporter::Forget(std::uint32_t row) {
  std::lock_guard lock(lock_);
  rows_.erase(row);
}

void PrometheusExporter::SetHealth(const CollectorHealth& health) {
  std::lock_guard lock(lock_);
  health_ = health;
}

void PrometheusExporter::Add(const TrapRecord& trap) {
  static const std::string other = Labels("agent", kOtherLabel, "trap", kOtherLabel);
  std::string labels = Labels("agent", trap.agent, "trap", trap.trap_oid);
  std::lock_guard lock(lock_);
  CountEvent(traps_, std::move(labels), other);
}

void PrometheusExporter::Add(const PushRecord& push) {
  static const std::string other = Labels("device", kOtherLabel);
  std::string labels = Labels("device", push.device);
  std::lock_guard lock(lock_);
  CountEvent(pushes_, std::move(labels), other);
}

std::string PrometheusExporter::Render(ExpositionFormat format) const {
  using enum MetricType;
  struct Family {
    std::string_view name;  // a counter's without "_total"
    MetricType type;
    std::string help;
    std::function<void(ExpositionWriter&)> samples;
  };
  static const std::array<double, kLatenessBoundsUs.size()> lateness_bounds = [] {
    std::array<double, kLatenessBoundsUs.size()> seconds{};
    for (std::size_t i = 0; i < seconds.size(); ++i) seconds[i] = kLatenessBoundsUs[i] / 1e6;
    return seconds;
  }();
  std::lock_guard lock(lock_);
  std::vector<const RowSeries*> rows;
  rows.reserve(rows_.size());
  for (const auto& [id, series] : rows_) rows.push_back(&series);
  std::sort(rows.begin(), rows.end(), [](const RowSeries* a, const RowSeries* b) {
    return a->labels != b->labels ? a->labels < b->labels : a->id < b->id;
  });
  const auto each_row = [&rows](auto write) {
    return [&rows, write](ExpositionWriter& out) {
      for (const RowSeries* row : rows) write(out, *row);
    };
  };
  const auto each_count = [](const std::map<std::string, std::uint64_t>& counts) {
    return [&counts](ExpositionWriter& out) {
      for (const auto& [labels, count] : counts) out.Sample(labels, count);
    };
  };
  const auto one = [](std::uint64_t value) {
    return [value](ExpositionWriter& out) { out.Sample({}, value); };
  };

  std::vector<Family> families = {
      {"kovraf_value", Gauge,
       "A watched row's last value as shown (reading * scale + offset); none before its first "
       "answer or after a failed poll.",
       each_row([](ExpositionWriter& out, const RowSeries& row) {
         if (row.shown) out.Sample(row.labels, *row.shown);
       })},
      {"kovraf_polls", Counter, "Polls of a watched row that were answered or failed.",
       each_row(
           [](ExpositionWriter& out, const RowSeries& row) { out.Sample(row.labels, row.polls); })},
      {"kovraf_poll_errors", Counter, "Failed polls of a watched row, by the poller's reason.",
       each_row([](ExpositionWriter& out, const RowSeries& row) {
         for (const ErrorCount& error : row.errors) {
           out.Sample(Joined(row.labels, error.label), error.count);
         }
       })},
      {"kovraf_skipped_turns", Counter,
       "Turns of a watched row not taken: its previous poll had not ended.",
       each_row([](ExpositionWriter& out, const RowSeries& row) {
         out.Sample(row.labels, row.skipped);
       })},
      {"kovraf_traps", Counter,
       "Notifications received, by sender and the OID they name (snmpTrapOID.0; for SNMPv1 "
       "the one made of enterprise and trap numbers).",
       each_count(traps_)},
      {"kovraf_pushes", Counter, "Pushes received, by device ID.", each_count(pushes_)},
      {"kovraf_polls_due", Counter, "Turns due over all rows: polls answered, failed or skipped.",
       one(polls_due_)},
      {"kovraf_polls_done", Counter, "Polls answered or failed over all rows.", one(polls_done_)},
      {"kovraf_polls_late", Counter,
       "Polls sent more than " + std::to_string(kLatePollUs / 1000) + " ms after their turn.",
       one(polls_late_)},
      {"kovraf_poll_lateness_seconds", Histogram,
       "How long after its turn each poll was sent, over all rows' polls answered or failed.",
       [this](ExpositionWriter& out) {
         out.Histogram(lateness_bounds, lateness_, static_cast<double>(lateness_sum_us_) / 1e6);
       }},
      {"kovraf_outlet_queue", Gauge, "Samples waiting for an outlet.",
       [this](ExpositionWriter& out) {
         out.Sample({}, static_cast<double>(health_.outlet_queue));
       }},
      {"kovraf_dropped_samples", Counter, "Samples an outlet could not keep.",
       one(health_.dropped_samples)},
  };
  // In the order of the names each format shows.
  std::sort(families.begin(), families.end(), [format](const Family& a, const Family& b) {
    return FamilyName(a.name, a.type, format) < FamilyName(b.name, b.type, format);
  });
  ExpositionWriter out(format);
  for (const Family& family : families) {
    out.StartFamily(family.name, family.type, family.help);
    family.samples(out);
  }
  return out.Finish();
}

}  // namespace komumikacna::metrics
