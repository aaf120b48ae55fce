// What the poller hands the window: samples in batches, one notification per batch, carried
// as the notification's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
};

// Appends one sample's bytes; the batch is the concatenation.
void AppendSample(std::string& batch, const Sample& sample);
// The samples of a batch, in order; stops at the first that is cut short.
std::vector<Sample> DecodeBatch(std::string_view batch);

}  // namespace komumikacna::watch
