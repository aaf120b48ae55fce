/*
 * Builds one scrape's text by appending to a single string. StartFamily comes first: it writes the
 * family's HELP and TYPE lines and keeps the name that the samples after it are written under.
 * Finish moves the string out, so it is the last call on a writer.
 */
#include "komumikacna/metrics/exposition_writer.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "text/utf8.h"

namespace komumikacna::metrics {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Goes through the text by whole UTF-8 sequences; a byte that starts no valid one is replaced
// alone, so two stray bytes give two U+FFFD and the text after them is kept.
void AppendEscaped(std::string& out, std::string_view text, bool escape_quote) {
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && escape_quote) {
      out += "\\\"";
    } else if (const std::size_t length = text::Utf8SequenceLength(text, at); length == 0) {
      out += kReplacement;
    } else {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    ++at;
  }
}

// An upper bound as OpenMetrics wants it in "le": canonical, so a whole number keeps its ".0"
// ("1.0", as Prometheus's own clients write it); the text format reads it the same.
std::string BoundText(double bound) {
  std::string text = NumberText(bound);
  // A bound of 5 arrives as "5" and becomes "5.0"; "0.5" and "1e+21" stay, and the finite test
  // keeps "+Inf" from turning into "+Inf.0".
  if (std::isfinite(bound) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

const char* TypeName(MetricType type) {
  switch (type) {
    case MetricType::Counter: return "counter";
    case MetricType::Gauge: return "gauge";
    case MetricType::Histogram: return "histogram";
  }
  return "unknown";
}

}  // namespace

std::string FamilyName(std::string_view name, MetricType type, ExpositionFormat format) {
  std::string family(name);
  if (type == MetricType::Counter && format == ExpositionFormat::Text004) family += "_total";
  return family;
}

void AppendLabel(std::string& labels, std::string_view name, std::string_view value) {
  if (!labels.empty()) labels += ',';
  labels.append(name).append("=\"");
  AppendEscaped(labels, value, true);
  labels += '"';
}

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The shortest form of a double takes at most 24 characters, so 32 hold it; to_chars writes no
  // terminating zero, hence the end pointer.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

void ExpositionWriter::StartFamily(std::string_view name, MetricType type, std::string_view help) {
  const std::string family = FamilyName(name, type, format_);
  // Only OpenMetrics escapes a quote in HELP; the text format would show the backslash.
  out_.append("# HELP ").append(family).append(" ");
  AppendEscaped(out_, help, format_ == ExpositionFormat::OpenMetrics);
  out_.append("\n# TYPE ").append(family);
  out_.append(" ").append(TypeName(type)) += '\n';
  sample_name_ = name;
  // Counter samples have the suffix in both formats: for "pushes" OpenMetrics writes TYPE pushes
  // but the sample pushes_total.
  if (type == MetricType::Counter) sample_name_ += "_total";
}

void ExpositionWriter::StartSample(std::string_view labels) {
  out_.append(sample_name_);
  if (!labels.empty()) out_.append("{").append(labels).append("}");
  out_ += ' ';
}

void ExpositionWriter::Sample(std::string_view labels, double value) {
  StartSample(labels);
  out_.append(NumberText(value)) += '\n';
}

void ExpositionWriter::Sample(std::string_view labels, std::uint64_t value) {
  StartSample(labels);
  out_.append(std::to_string(value)) += '\n';
}

void ExpositionWriter::Histogram(std::span<const double> bounds,
                                 std::span<const std::uint64_t> counts, double sum) {
  // StartSample writes sample_name_, so each series' suffix is put there for its turn and the base
  // name restored at the end.
  const std::string family = sample_name_;
  std::uint64_t total = 0;
  std::string label;
  // Bounds 0.5 and 1 with counts 2, 3 and 1 give bucket lines of 2, 5 and 6, and a _count of 6.
  // counts needs one entry more than bounds, or no +Inf line is written.
  for (std::size_t i = 0; i < counts.size(); ++i) {
    total += counts[i];
    label.clear();
    AppendLabel(label, "le", i < bounds.size() ? BoundText(bounds[i]) : "+Inf");
    sample_name_ = family + "_bucket";
    Sample(label, total);
  }
  sample_name_ = family + "_sum";
  Sample({}, sum);
  sample_name_ = family + "_count";
  Sample({}, total);
  sample_name_ = family;
}

std::string ExpositionWriter::Finish() {
  if (format_ == ExpositionFormat::OpenMetrics) out_ += "# EOF\n";
  return std::move(out_);
}

}  // namespace komumikacna::metrics
