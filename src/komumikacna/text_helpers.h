// Small text routines shared by the workers and the window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace komumikacna {

// A loggable copy of received bytes: 0, 7, 8, 9, 10, 13 and 26 become blanks.
std::string BlankControlChars(std::string_view bytes);

// Bytes as upper-case hex pairs separated by blanks, framed "[ ... ]" while
// HexDumpBrackets is on (read once per call).
std::string HexDump(std::string_view bytes);

// Upper-case hexadecimal digits, and the value of one hex digit in any case (-1 for none).
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
int HexDigitValue(char c);

// ASCII upper case; other bytes unchanged.
std::string UpperAscii(std::string_view text);

// Byte counts for the size labels: "%7.3f" and "%5.1f" forms with the given decimal separator.
std::string SizeText(std::int64_t n, char decimal_separator = '.');
std::string SizeTextShort(std::int64_t n, char decimal_separator = '.');

}  // namespace komumikacna
