#include "snmp/mib/display_hint.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace snmp::mib {
namespace {

// A width beyond any message's size; keeps a hint of many digits from overflowing.
constexpr std::size_t kWidthCap = 1u << 20;
// net-snmp formats into a fixed buffer; a point further left than this is no display.
constexpr int kShiftCap = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsPrintable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void AppendUnsigned(std::string& out, std::uint64_t value, int base) {
  char digits[72];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value, base).ptr;
  out.append(digits, end);
}

void AppendSigned(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  out.append(digits, end);
}

// atoi as net-snmp applies it to what follows "d-": leading blanks, a sign, digits.
int ShiftOf(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int shift = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    shift = shift * 10 + (text[at] - '0');
    if (shift > kShiftCap) return kShiftCap + 1;
  }
  return negative ? 0 : shift;
}

// An 'a' or 't' field: net-snmp copies the octets as they are, unless they hold a NUL; then
// it writes them as its quoted strings do, '.' for what does not print.
void AppendTextField(std::string& out, std::string_view field) {
  if (field.find('\0') == std::string_view::npos) {
    out.append(field);
    return;
  }
  for (const char c : field) {
    const auto octet = static_cast<unsigned char>(c);
    if (IsPrintable(octet)) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    } else {
      out += IsSpace(octet) ? c : '.';
    }
  }
}

}  // namespace

std::string IntegerWithHint(std::int64_t value, std::string_view hint) {
  std::string out;
  const char format = hint.empty() ? '\0' : hint[0];
  switch (format) {
    case 'x': AppendUnsigned(out, static_cast<std::uint64_t>(value), 16); return out;
    case 'o': AppendUnsigned(out, static_cast<std::uint64_t>(value), 8); return out;
    case 'b':
      for (std::uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        out += (static_cast<std::uint32_t>(value) & bit) != 0 ? '1' : '0';
      }
      return out;
    case 'd': break;
    default: AppendSigned(out, value); return out;
  }
  const int shift = hint.size() > 1 && hint[1] == '-' ? ShiftOf(hint.substr(2)) : 0;
  if (shift == 0 || shift > kShiftCap) {
    AppendSigned(out, value);
    return out;
  }
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), magnitude).ptr;
  const auto length = static_cast<int>(end - digits);
  if (value < 0) out += '-';
  if (shift <= length) {
    out.append(digits, static_cast<std::size_t>(length - shift));
    out += '.';
    out.append(digits + (length - shift), static_cast<std::size_t>(shift));
  } else {
    out += '.';
    out.append(static_cast<std::size_t>(shift - length), '0');
    out.append(digits, end);
  }
  return out;
}

std::optional<std::string> OctetsWithHint(std::string_view octets, std::string_view hint) {
  hint = hint.substr(0, hint.find('\0'));  // a C string to net-snmp
  std::string out;
  std::size_t at = 0;    // into octets
  std::size_t in_hint = 0;
  std::size_t width = 1;
  char format = 'd';
  char separator = 0;
  char terminator = 0;
  // A character after the format is a separator or terminator unless it starts the next
  // field; net-snmp also takes d, x and o as the next format when the width was left out.
  const auto is_punctuation = [&hint, &in_hint](std::size_t given_width) {
    if (in_hint >= hint.size()) return false;
    const char c = hint[in_hint];
    return c != '*' && !IsDigit(c) && (given_width != 0 || (c != 'x' && c != 'd' && c != 'o'));
  };
  while (at < octets.size()) {
    std::size_t repeat = 1;
    if (in_hint < hint.size()) {
      if (hint[in_hint] == '*') {
        repeat = static_cast<unsigned char>(octets[at++]);
        ++in_hint;
      }
      std::size_t given = 0;
      for (; in_hint < hint.size() && IsDigit(hint[in_hint]); ++in_hint) {
        given = std::min(kWidthCap, given * 10 + static_cast<std::size_t>(hint[in_hint] - '0'));
      }
      if (in_hint >= hint.size()) return std::nullopt;  // a in_hint without its format
      format = hint[in_hint++];
      separator = is_punctuation(given) ? hint[in_hint++] : 0;
      terminator = is_punctuation(given) ? hint[in_hint++] : 0;
      // A zero width reads as one, as net-snmp has it.
      width = given == 0 ? 1 : given;
    }
    for (; repeat > 0 && at < octets.size(); --repeat) {
      switch (format) {
        case 'a':
        case 't': {
          const std::size_t length = std::min(width, octets.size() - at);
          AppendTextField(out, octets.substr(at, length));
          at += length;
          break;
        }
        case 'd':
        case 'x':
        case 'o': {
          if (width > octets.size() - at) return std::nullopt;
          std::uint64_t value = 0;
          for (std::size_t i = 0; i < width; ++i) {
            value = value * 256 + static_cast<unsigned char>(octets[at++]);
          }
          if (format == 'd') {
            AppendSigned(out, static_cast<std::int64_t>(value));
          } else {
            // A lone octet with nothing to set it apart gets two digits, so "1x" stays legible.
            if (format == 'x' && width == 1 && value < 16 && separator == 0 &&
                in_hint >= hint.size()) {
              out += '0';
            }
            AppendUnsigned(out, value, format == 'x' ? 16 : 8);
          }
          break;
        }
        default: return std::nullopt;
      }
      if (separator != 0 && at < octets.size()) out += separator;
    }
    if (terminator != 0 && at < octets.size()) out += terminator;
  }
  return out;
}

void AppendHexOctets(std::string& out, std::string_view octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.reserve(out.size() + octets.size() * 3);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i != 0) out += ' ';
    const auto octet = static_cast<unsigned char>(octets[i]);
    out += kDigits[octet >> 4];
    out += kDigits[octet & 0xF];
  }
}

std::string HexOctets(std::string_view octets) {
  std::string out;
  AppendHexOctets(out, octets);
  return out;
}

}  // namespace snmp::mib
