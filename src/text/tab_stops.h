// Where a tab moves the text to, in the logs' fixed-pitch font.
#pragma once

#include <cstddef>

namespace text {

// Tab stops, in characters of the fixed-pitch log font (about 80 pixels, as in a text edit).
inline constexpr std::size_t kTabColumns = 12;

// The column a tab at `column` moves to.
constexpr std::size_t NextTabStop(std::size_t column) {
  return (column / kTabColumns + 1) * kTabColumns;
}

}  // namespace text
