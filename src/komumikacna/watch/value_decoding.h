// Registers as a number: 16-bit, 32-bit and float values in any of the four byte orders.
#pragma once

#include <optional>
#include <string_view>

#include "komumikacna/watch/watch_request.h"

namespace komumikacna::watch {

// The value in the first register bytes of `data` (as a reply carries them, each register
// big-endian); nothing when there are too few bytes.
std::optional<double> DecodeRegisters(std::string_view data, ValueFormat format, WordOrder order);

// A number written as text ("21.4", " -3 ", "1e3"); nothing for anything else.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace komumikacna::watch
