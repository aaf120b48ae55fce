// Rules of the Modbus page's twin fields: each number is shown both as a decimal number and
// as hexadecimal text, and editing either updates the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace komumikacna {

// One twin pair: the number's range is 0..max; the hex text is written with `hex_digits`.
struct ModbusTwin {
  std::string_view name;  // as the user knows the field, for messages
  int max;
  int hex_digits;
};

inline constexpr ModbusTwin kFunctionTwin{"function", 255, 2};
inline constexpr ModbusTwin kRegisterTwin{"register", 65535, 4};
inline constexpr ModbusTwin kLengthOrDataTwin{"length or data", 65535, 4};

// Upper-case hex, left-filled with zeros to at least `digits` digits.
std::string NumberToHexText(int value, int digits);

// The text as a hex number ("$" put before it unless it has one already): its low 32 bits
// taken as a signed 32-bit integer. Nothing for an empty text, a text that is not hex, or a
// value that needs more than 64 bits.
std::optional<std::int32_t> HexTextToNumber(std::string_view text);

// What the status bar says when the hex text is no number and the number keeps its value.
std::string HexEntryRejectedText(const ModbusTwin& twin, std::string_view text, int kept);

// Keys a hex field accepts when typed: backspace, 0-9, A-F, a-f.
bool IsHexFieldKey(char key);

// The value limited to 0..max, as the number field keeps it.
int ClampToTwin(const ModbusTwin& twin, std::int64_t value);

// One wheel step with wrap-around: going up max-1 passes to 0, going down 1 passes to max.
int WheelStep(const ModbusTwin& twin, int value, bool up);

}  // namespace komumikacna
