/*
 * Turns raw register bytes or text into a double. Register bytes are first put in order A to D,
 * then read as the wanted format; text is trimmed and must be a number from end to end. Either way
 * an empty optional stands for input that gives no number.
 */
#include "komumikacna/watch/value_decoding.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

namespace komumikacna::watch {
namespace {

// The positions of bytes A, B, C, D in the data as received, per order.
constexpr std::array<std::array<int, 4>, 4> kBytePositions{{
    {0, 1, 2, 3},  // ABCD
    {2, 3, 0, 1},  // CDAB
    {1, 0, 3, 2},  // BADC
    {3, 2, 1, 0},  // DCBA
}};

std::uint32_t Assemble32(std::string_view data, WordOrder order) {
  // The order's numeric value is the row in the table, so the two must stay in step. With CDAB,
  // the bytes 33 33 41 C7 are picked as 2, 3, 0, 1 and give 0x41C73333, the float 24.9.
  const auto& at = kBytePositions[static_cast<std::size_t>(order)];
  std::uint32_t value = 0;
  for (const int position : at) {
    value = (value << 8) | static_cast<std::uint8_t>(data[static_cast<std::size_t>(position)]);
  }
  return value;
}

}  // namespace

std::optional<double> DecodeRegisters(std::string_view data, ValueFormat format, WordOrder order) {
  // The reads below do not check their indexes and rest on this test.
  if (data.size() < 2u * RegisterCount(format)) return std::nullopt;
  const auto byte = [&data](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  switch (format) {
    case ValueFormat::Int16:
    case ValueFormat::UInt16: {
      // A 16-bit value has two orders only: as sent, or its bytes swapped.
      const bool swapped = order == WordOrder::BADC || order == WordOrder::DCBA;
      const auto raw = static_cast<std::uint16_t>(swapped ? byte(1) << 8 | byte(0)
                                                          : byte(0) << 8 | byte(1));
      if (format == ValueFormat::UInt16) return raw;
      // The cast brings back the sign: FF FE is 65534 unsigned and -2 here.
      return static_cast<std::int16_t>(raw);
    }
    case ValueFormat::Int32:
      return static_cast<std::int32_t>(Assemble32(data, order));
    case ValueFormat::UInt32:
      return Assemble32(data, order);
    case ValueFormat::Float32: {
      // The shortest decimal that is the same float: 24.9, not 24.899999618530273.
      const float single = std::bit_cast<float>(Assemble32(data, order));
      char text[32];
      const auto written = std::to_chars(text, text + sizeof text, single);
      // from_chars leaves its target alone on failure, so the plain widened float stands in then.
      double value = single;
      std::from_chars(text, written.ptr, value);
      return value;
    }
  }
  return std::nullopt;
}

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  // from_chars does not accept a leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  // The whole text must be used up: "21.4 C" stops at the space and is refused, as is a number too
  // large for a double.
  if (text.empty() || result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

}  // namespace komumikacna::watch
