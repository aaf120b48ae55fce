// The one reading of UTF-8 that the logs and the exporters share.
#pragma once

#include <cstddef>
#include <string_view>

namespace text {

// Length of the well-formed UTF-8 sequence that starts at text[at]: 1 for ASCII, 0 when it is
// not a valid one (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// cut short by the end of `text`).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace text
