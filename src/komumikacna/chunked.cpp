#include "komumikacna/chunked.h"

#include <cstdint>
#include <limits>

#include "komumikacna/text_helpers.h"

namespace komumikacna {
namespace {

constexpr std::string_view kSeparator = "\r\n\r\n";
constexpr std::size_t kMaxSizeLine = 10;

// A chunk size line; anything but a plain hex number that fits a signed 32-bit value is 0.
std::size_t ParseChunkSize(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    value = value * 16 + digit;
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

std::string DecodeChunked(std::string_view message) {
  const auto separator = message.find(kSeparator);
  if (separator == std::string_view::npos) return std::string(message);
  if (UpperAscii(message.substr(0, separator)).find("CHUNKED") == std::string::npos) {
    return std::string(message);
  }
  const std::size_t n = message.size();
  std::size_t i = separator + kSeparator.size();
  std::string out;
  out.reserve(n);
  out.append(message.substr(0, i));
  do {
    const std::string_view window = message.substr(std::min(i, n), kMaxSizeLine);
    const std::string_view size_text = window.substr(0, window.find('\r'));
    const std::size_t size = ParseChunkSize(size_text);
    i += size_text.size() + 2;  // the CR LF ending the size line, unchecked
    if (size == 0) break;
    if (i < n) out.append(message.substr(i, size));
    i += size + 2;  // the CR LF after the chunk data, unchecked
  } while (i + 1 < n);
  return out;
}

}  // namespace komumikacna
