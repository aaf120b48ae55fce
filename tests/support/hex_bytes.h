// Byte strings written as hex pairs in tests: "00 1D FF" gives the three bytes 0x00 0x1D 0xFF.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Reads every pair of hex digits; blanks and brackets between pairs are skipped, so the
// text of a bracketed dump reads back to its bytes.
inline std::string BytesFromHex(std::string_view text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) continue;
    bytes += static_cast<char>(high * 16 + low);
    ++i;
  }
  return bytes;
}

}  // namespace testing_support
