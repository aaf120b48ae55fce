// One watched value as the Watch table keeps it: its source and properties, its last reading,
// range and counts, and its history for the trend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "komumikacna/watch/sample_history.h"
#include "komumikacna/watch/watch_request.h"

namespace komumikacna::watch {

struct WatchRow {
  std::uint32_t id = 0;
  std::string name;  // UTF-8
  // What the shown numbers count ("octets", "degrees Celsius"), UTF-8; empty when not known.
  std::string units;
  WatchRequest request;
  int interval_ms = 1000;
  // What a reading shows and records: reading * scale + offset. Readings are kept raw (the
  // value, its range and the history), so a new scale or offset re-expresses all of them.
  double scale = 1;
  double offset = 0;
  bool paused = false;
  std::optional<double> value;  // the last reading
  std::optional<double> min, max;  // of the readings
  std::uint64_t samples = 0;
  std::uint64_t errors = 0;
  std::uint64_t skipped = 0;
  std::string last_error;
  std::int64_t updated_ms = 0;
  std::unique_ptr<SampleHistory> history;  // readings (NaN: a failed poll)

  double Shown(double reading) const { return reading * scale + offset; }
  std::optional<double> ShownValue() const;
  // The range as shown: a negative scale turns it over.
  std::optional<double> ShownMin() const;
  std::optional<double> ShownMax() const;
};

// "Register 1000", the OID, the pushed element's name.
std::string DefaultName(const WatchRequest& request);
// Whether a word order means something to the row's request: a Modbus read of two registers.
bool TakesWordOrder(const WatchRequest& request);

}  // namespace komumikacna::watch
