// InfluxDB line protocol: the lines the InfluxDB outlet writes for samples, traps and pushes,
// their names and values escaped as InfluxDB reads them.
//
// What the protocol cannot carry is changed, never sent as is: a control character (CR and
// LF among them, which would end the line) becomes a space; bytes that are not UTF-8 become
// U+FFFD; a backslash at the end of a name or tag value is left out, since it would escape
// the separator after it (elsewhere a backslash in a name stands for itself). A tag with an
// empty value is left out, as the protocol refuses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "komumikacna/events/event_sink.h"

namespace komumikacna::outlets {

inline constexpr char kSampleMeasurement[] = "kovraf";
inline constexpr char kTrapMeasurement[] = "snmp_trap";
inline constexpr char kPushMeasurement[] = "push";

// Commas and spaces escaped.
std::string EscapeMeasurement(std::string_view name);
// Tag keys, tag values and field keys: commas, '=' and spaces escaped.
std::string EscapeKey(std::string_view text);
// A string field value: in double quotes, '"' and '\' escaped.
std::string QuoteFieldString(std::string_view text);
// The shortest text that reads back as the same double.
std::string FloatText(double value);

// One line, made field by field. Tags go in the order given (sorted by key, as InfluxDB
// prefers); a field whose key came already is left out.
class LineBuilder {
 public:
  explicit LineBuilder(std::string_view measurement);
  LineBuilder& Tag(std::string_view key, std::string_view value);
  // Left out when not finite: the protocol has no NaN or infinity.
  LineBuilder& Float(std::string_view key, double value);
  LineBuilder& Integer(std::string_view key, std::int64_t value);
  LineBuilder& String(std::string_view key, std::string_view value);
  // The line without its newline; empty when it has no field.
  std::string Finish(std::int64_t time_ms);

 private:
  bool NewField(std::string_view key);

  std::string line_;
  std::string fields_;
  std::vector<std::string> field_keys_;
};

// kovraf,device=…,name=…,source=… value=<shown> <time_ms>
std::string SampleLine(std::string_view measurement, std::string_view name, std::string_view device,
                       std::string_view source, double value, std::int64_t time_ms);
// snmp_trap,agent=…,security_name=…,trap_oid=…,version=… <oid>=<value>… <time_ms>: one field
// per varbind, an integer for INTEGER and the counters, gauges and time ticks (as a string
// when it does not fit in 64 bits), a string otherwise. The security name is the SNMPv3 user;
// the community is a secret and never written.
std::string TrapLine(const TrapRecord& trap, std::int64_t time_ms);
// push,device=<ID>,key=… <name>=<number>… <time_ms>; empty when the body has no number.
std::string PushLine(const PushRecord& push, std::int64_t time_ms);

}  // namespace komumikacna::outlets
