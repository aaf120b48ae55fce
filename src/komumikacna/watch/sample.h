// One reading of a watched value, as the poller hands it to its outlet (in batches) and the
// Watch table takes it.
#pragma once

#include <cstdint>
#include <string>

namespace komumikacna::watch {

enum class SampleStatus : std::uint8_t {
  Value,    // `value` holds the reading
  Failed,   // the poll failed: `error` says why; a gap in the trend
  Skipped,  // the previous poll had not ended when this one was due: a turn not taken
};

struct Sample {
  std::uint32_t row = 0;
  SampleStatus status = SampleStatus::Value;
  std::int64_t time_ms = 0;     // wall clock (ms since 1970, UTC) when the answer came
  std::int32_t late_us = 0;     // how long after its scheduled time the poll was sent
  double value = 0;
  std::string error;
  bool operator==(const Sample&) const = default;
};

}  // namespace komumikacna::watch
