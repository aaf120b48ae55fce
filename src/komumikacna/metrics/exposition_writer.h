// Writing metric families as Prometheus reads them, in the text format 0.0.4 or in
// OpenMetrics 1.0: HELP and TYPE lines, label values escaped, numbers as Prometheus parses
// them. A counter is named once, without "_total": each format adds it where it belongs; a
// histogram by its base name, its series' suffixes added here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace komumikacna::metrics {

enum class ExpositionFormat { Text004, OpenMetrics };

enum class MetricType { Counter, Gauge, Histogram };

// A family's name as `format` writes it in its HELP and TYPE lines: a counter's with "_total"
// in the text format, without in OpenMetrics.
std::string FamilyName(std::string_view name, MetricType type, ExpositionFormat format);

// Appends `name="value"` to `labels`, after a comma when it is not empty: backslash, double
// quote and line feed escaped, and bytes that are not UTF-8 replaced by U+FFFD, so that one
// odd value cannot fail a whole scrape.
void AppendLabel(std::string& labels, std::string_view name, std::string_view value);

// "1.5", "-0.001", "1e+21", "NaN", "+Inf": the shortest text that reads back as the value.
std::string NumberText(double value);

class ExpositionWriter {
 public:
  explicit ExpositionWriter(ExpositionFormat format) : format_(format) {}

  void StartFamily(std::string_view name, MetricType type, std::string_view help);
  // A sample of the family started last; `labels` as AppendLabel makes them, empty for none.
  void Sample(std::string_view labels, double value);
  void Sample(std::string_view labels, std::uint64_t value);
  // A histogram's series, unlabelled: `counts[i]` observations fell in bucket i (above
  // bounds[i - 1], at most bounds[i]), the last one above every bound; written as cumulative
  // _bucket counts up to le="+Inf", then _sum and _count.
  void Histogram(std::span<const double> bounds, std::span<const std::uint64_t> counts,
                 double sum);
  // All that was written; OpenMetrics' "# EOF" last.
  std::string Finish();

 private:
  void StartSample(std::string_view labels);

  ExpositionFormat format_;
  std::string out_;
  std::string sample_name_;
};

}  // namespace komumikacna::metrics
