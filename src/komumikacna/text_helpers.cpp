/*
 * Turns raw bytes and byte counts into text for display, working on plain ASCII ranges and
 * independent of the process locale. HexDump also depends on shared state: it reads
 * HexDumpBrackets, so a caller that needs one form stores the flag before the call. The two size
 * functions share one scale and differ in padding, decimals and suffix.
 */
#include "komumikacna/text_helpers.h"

#include <charconv>

#include "komumikacna/settings.h"

namespace komumikacna {

// Each listed code becomes one space, so length and positions stay the same; other control codes,
// such as 27, pass through.
std::string BlankControlChars(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    switch (static_cast<unsigned char>(c)) {
      case 0:
      case 7:
      case 8:
      case 9:
      case 10:
      case 13:
      case 26:
        c = ' ';
        break;
      default:
        break;
    }
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string HexDump(std::string_view bytes) {
  // Read once, so the opening and closing brackets match even if the flag changes during the dump.
  const bool brackets = HexDumpBrackets.load();
  std::string out;
  out.reserve(bytes.size() * 3 + 3);
  if (brackets) out += "[ ";
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and index outside the digit
    // table.
    const auto b = static_cast<unsigned char>(c);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
    out += ' ';
  }
  if (brackets) out += ']';
  // Removes the separator left after the last byte in the form without brackets: "01 02", against
  // "[ 01 02 ]".
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Bytes outside a-z are kept, so multi-byte UTF-8 characters stay intact.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

// One scale for both label forms; they differ only in the zero text and the number format.
std::string FormatSize(std::int64_t n, const char* zero, int width, int decimals,
                       const char* thousands_suffix, char separator) {
  if (n == 0) return zero;
  struct Unit {
    std::int64_t size;
    const char* suffix;
  };
  static constexpr Unit kUnits[] = {{std::int64_t{1} << 40, " Ti"},
                                    {std::int64_t{1} << 30, " Gi"},
                                    {std::int64_t{1} << 20, " Mi"},
                                    {std::int64_t{1} << 10, " Ki"}};
  // Used when no unit below matches, which includes negative counts: 1024 gives 1.024 with the
  // thousands suffix.
  double value = static_cast<double>(n) / 1000.0;
  const char* suffix = thousands_suffix;
  for (const Unit& unit : kUnits) {
    // Units run from largest to smallest, so the first match is the largest that fits. The
    // comparison is strict: 1024 stays in thousands, 1025 becomes 1.001 Ki.
    if (n > unit.size) {
      value = static_cast<double>(n) / static_cast<double>(unit.size);
      suffix = unit.suffix;
      break;
    }
  }
  // to_chars, unlike printf, ignores the process locale that the window's toolkit sets.
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string out(buffer, written.ptr);
  for (char& c : out) {
    if (c == '.') c = separator;
  }
  // The width covers the number without its suffix: 1536 gives "  1.500 Ki" at width 7.
  if (out.size() < static_cast<std::size_t>(width)) {
    out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
  }
  return out + suffix;
}

}  // namespace

std::string SizeText(std::int64_t n, char decimal_separator) {
  return FormatSize(n, "      0   ", 7, 3, "k ", decimal_separator);
}

std::string SizeTextShort(std::int64_t n, char decimal_separator) {
  return FormatSize(n, "       0", 5, 1, " k ", decimal_separator);
}

}  // namespace komumikacna
