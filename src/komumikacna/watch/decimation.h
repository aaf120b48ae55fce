// What a trend draws of a history: per pixel column the first, lowest, highest and last
// value, so the points drawn follow the pixels, not the samples; a gap ends a segment.
#pragma once

#include <cstdint>
#include <vector>

#include "komumikacna/watch/sample_history.h"

namespace komumikacna::watch {

struct TrendPoint {
  double time_ms;
  double value;
};

// The samples of [from_ms, to_ms] in at most 4 points per column, split at every gap (NaN)
// into segments drawn apart; empty segments are left out.
std::vector<std::vector<TrendPoint>> Decimate(const SampleHistory& history, std::int64_t from_ms,
                                              std::int64_t to_ms, int columns);

}  // namespace komumikacna::watch
