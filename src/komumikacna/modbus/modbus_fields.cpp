/*
 * Converts a number to hexadecimal text and back, and applies the range and wheel rules of a twin
 * pair. The functions keep no state between calls. Parsing may yield a negative or out-of-range
 * number, so a result must go through ClampToTwin before it fits a field.
 */
#include "komumikacna/modbus/modbus_fields.h"

#include <algorithm>

#include "komumikacna/text_helpers.h"

namespace komumikacna {

std::string NumberToHexText(int value, int digits) {
  // Unsigned, so the shift brings in zeros and the loop ends for a negative value too: -1 gives
  // "FFFFFFFF".
  auto rest = static_cast<std::uint32_t>(value);
  std::string text;
  do {
    text.insert(text.begin(), kHexDigits[rest & 0x0F]);
    rest >>= 4;
  } while (rest != 0);
  if (static_cast<int>(text.size()) < digits) {
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  }
  return text;
}

std::optional<std::int32_t> HexTextToNumber(std::string_view text) {
  // A text that carries "$" must be "$" and digits; any other is read as if "$" led it.
  if (text.find('$') != std::string_view::npos) {
    if (text.front() != '$') return std::nullopt;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    // The top four bits must be free before the next shift, so leading zeros don't count towards
    // the 64-bit limit.
    if (digit < 0 || value >> 60 != 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  // Higher bits are dropped: "1FFFFFFFF" gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::string HexEntryRejectedText(const ModbusTwin& twin, std::string_view text, int kept) {
  const std::string what = text.empty()
                               ? "Empty hex " + std::string(twin.name)
                               : "Hex " + std::string(twin.name) + " \"" + std::string(text) +
                                     "\" is not a hexadecimal number of at most 64 bits";
  return what + "; the " + std::string(twin.name) + " stays " + std::to_string(kept);
}

bool IsHexFieldKey(char key) { return key == '\b' || HexDigitValue(key) >= 0; }

int ClampToTwin(const ModbusTwin& twin, std::int64_t value) {
  // Clamping in 64 bits comes before narrowing, so 70000 becomes 65535 for a register.
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, twin.max));
}

int WheelStep(const ModbusTwin& twin, int value, bool up) {
  if (up) {
    const int next = ClampToTwin(twin, std::int64_t{value} + 1);
    return next == twin.max ? 0 : next;
  }
  const int next = ClampToTwin(twin, std::int64_t{value} - 1);
  return next == 0 ? twin.max : next;
}

}  // namespace komumikacna
