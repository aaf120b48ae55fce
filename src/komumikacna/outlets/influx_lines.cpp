/*
 * Turns samples, traps and pushes into single lines of InfluxDB line protocol. LineBuilder gathers
 * the measurement and tags in one string and the fields in another, so that Finish can join them
 * in the protocol's order with the time in milliseconds at the end. Names and texts go through
 * Clean on their way in, with the characters to escape chosen by where the text stands. An empty
 * result means there is nothing to write.
 */
#include "komumikacna/outlets/influx_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "komumikacna/watch/push_values.h"
#include "snmp/snmp_ber.h"
#include "text/utf8.h"

namespace komumikacna::outlets {
namespace {

// Controls become a space, what is not UTF-8 U+FFFD; `escaped` characters get a backslash.
std::string Clean(std::string_view text, std::string_view escaped, bool drop_last_backslash) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t at = 0; at < text.size();) {
    // A length of 0 means no valid sequence starts here. Only one byte is skipped, so each bad
    // byte gets its own U+FFFD and reading resumes at the next one.
    const std::size_t length = text::Utf8SequenceLength(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    const char c = text[at++];
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // Where spaces are escaped, the space put in for a control needs its backslash too, or it
      // would end the name early.
      out += escaped.find(' ') != std::string_view::npos ? "\\ " : " ";
      continue;
    }
    if (escaped.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  if (drop_last_backslash) {
    // An escape ends with the character escaped: a backslash at the end is one of the text's.
    while (!out.empty() && out.back() == '\\') out.pop_back();
  }
  return out;
}

bool IsIntegerType(std::int32_t type) {
  return type == snmp::kTypeInteger || type == snmp::kTypeCounter || type == snmp::kTypeGauge ||
         type == snmp::kTypeTimeTicks || type == snmp::kTypeCounter64;
}

const char* VersionText(std::int32_t version) {
  switch (version) {
    case 0:
      return "1";
    case 1:
      return "2c";
    case 3:
      return "3";
  }
  return "";
}

}  // namespace

std::string EscapeMeasurement(std::string_view name) { return Clean(name, ", ", true); }

std::string EscapeKey(std::string_view text) { return Clean(text, ",= ", true); }

std::string QuoteFieldString(std::string_view text) {
  return "\"" + Clean(text, "\"\\", false) + "\"";
}

std::string FloatText(double value) {
  char number[32];
  // Without a precision, to_chars writes the shortest text that round-trips and ignores the
  // locale. The longest double takes 24 characters, so 32 bytes are enough.
  const auto result = std::to_chars(number, number + sizeof number, value);
  return std::string(number, result.ptr);
}

LineBuilder::LineBuilder(std::string_view measurement) : line_(EscapeMeasurement(measurement)) {}

LineBuilder& LineBuilder::Tag(std::string_view key, std::string_view value) {
  const std::string escaped_key = EscapeKey(key);
  const std::string escaped_value = EscapeKey(value);
  // Tested after cleaning, since a text of backslashes alone becomes empty only there.
  if (escaped_key.empty() || escaped_value.empty()) return *this;
  line_ += ',' + escaped_key + '=' + escaped_value;
  return *this;
}

// Writes the key and its '=', so after true the caller must append a value at once. Keys are
// compared in escaped form: two that clean to the same text count as one, and the first wins.
bool LineBuilder::NewField(std::string_view key) {
  std::string escaped = EscapeKey(key);
  if (escaped.empty() ||
      std::find(field_keys_.begin(), field_keys_.end(), escaped) != field_keys_.end())
    return false;
  if (!fields_.empty()) fields_ += ',';
  fields_ += escaped + '=';
  field_keys_.push_back(std::move(escaped));
  return true;
}

LineBuilder& LineBuilder::Float(std::string_view key, double value) {
  // The finite test comes first, because NewField would otherwise leave a key without a value in
  // the line.
  if (std::isfinite(value) && NewField(key)) fields_ += FloatText(value);
  return *this;
}

LineBuilder& LineBuilder::Integer(std::string_view key, std::int64_t value) {
  // The i suffix makes it an integer; a bare number would be stored as a float.
  if (NewField(key)) fields_ += std::to_string(value) + 'i';
  return *this;
}

LineBuilder& LineBuilder::String(std::string_view key, std::string_view value) {
  if (NewField(key)) fields_ += QuoteFieldString(value);
  return *this;
}

std::string LineBuilder::Finish(std::int64_t time_ms) {
  if (fields_.empty() || line_.empty()) return {};
  return line_ + ' ' + fields_ + ' ' + std::to_string(time_ms);
}

std::string SampleLine(std::string_view measurement, std::string_view name, std::string_view device,
                       std::string_view source, double value, std::int64_t time_ms) {
  return LineBuilder(measurement.empty() ? std::string_view(kSampleMeasurement) : measurement)
      .Tag("device", device)
      .Tag("name", name)
      .Tag("source", source)
      .Float("value", value)
      .Finish(time_ms);
}

std::string TrapLine(const TrapRecord& trap, std::int64_t time_ms) {
  LineBuilder line(kTrapMeasurement);
  line.Tag("agent", trap.agent)
      .Tag("security_name", trap.version == snmp::kVersion3 ? trap.user_name : "")
      .Tag("trap_oid", trap.trap_oid)
      .Tag("version", VersionText(trap.version));
  bool any = false;
  for (const snmp::Varbind& varbind : trap.varbinds) {
    if (varbind.ValueType == snmp::kTypeNull) continue;
    any = true;
    std::int64_t number = 0;
    const char* end = varbind.Value.data() + varbind.Value.size();
    // The whole text must parse as a signed 64-bit number: 42 becomes 42i, while a Counter64 of
    // 18446744073709551615 is out of range and is written as a string.
    const auto [read_to, error] = std::from_chars(varbind.Value.data(), end, number);
    if (IsIntegerType(varbind.ValueType) && error == std::errc() && read_to == end &&
        !varbind.Value.empty()) {
      line.Integer(varbind.OID, number);
    } else if (const char* exception = snmp::ExceptionName(varbind.ValueType)) {
      line.String(varbind.OID, exception);
    } else {
      line.String(varbind.OID, varbind.Value);
    }
  }
  // A notification without values still counts as one.
  if (!any) line.Integer("varbinds", 0);
  return line.Finish(time_ms);
}

std::string PushLine(const PushRecord& push, std::int64_t time_ms) {
  LineBuilder line(kPushMeasurement);
  line.Tag("device", push.device).Tag("key", push.key);
  for (const auto& [name, number] : watch::PushNumbers(push.body)) line.Float(name, number);
  return line.Finish(time_ms);
}

}  // namespace komumikacna::outlets
