#include "snmp/snmp_ber.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace snmp {
namespace {

using Octet = unsigned char;

Octet OctetAt(std::string_view bytes, std::size_t index) {
  return static_cast<Octet>(bytes[index]);
}

// "." and a number of 0..999, from a table: most arcs of a name and every address octet are
// such numbers, and the table spares them the division chain of a general conversion.
struct DottedNumber {
  char text[4];
  unsigned char length;
};

constexpr std::array<DottedNumber, 1000> kDottedNumbers = [] {
  std::array<DottedNumber, 1000> table{};
  for (unsigned value = 0; value < table.size(); ++value) {
    DottedNumber& entry = table[value];
    entry.text[0] = '.';
    entry.length = value >= 100 ? 4 : value >= 10 ? 3 : 2;
    for (unsigned rest = value, at = entry.length; at-- > 1; rest /= 10) {
      entry.text[at] = static_cast<char>('0' + rest % 10);
    }
  }
  return table;
}();

// Writes all four table octets; the caller's buffer allows for that.
char* WriteDottedUpTo999(char* next, unsigned value) {
  const DottedNumber& entry = kDottedNumbers[value];
  std::memcpy(next, entry.text, sizeof entry.text);
  return next + entry.length;
}

// Appends by length: the iterator-pair overload of append takes a much slower path.
void AppendRange(std::string& out, const char* begin, const char* end) {
  out.append(begin, static_cast<std::size_t>(end - begin));
}

// Zero-padded groups of three digits, for the groups after the first.
constexpr std::array<std::array<char, 3>, 1000> kDigitGroups = [] {
  std::array<std::array<char, 3>, 1000> table{};
  for (unsigned value = 0; value < table.size(); ++value) {
    table[value] = {static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
                    static_cast<char>('0' + value % 10)};
  }
  return table;
}();

// Decimal digits, three at a time from the tables. Writes up to two octets past the last
// digit; the caller's buffer allows for that.
char* WriteDecimal(char* next, std::uint64_t value) {
  std::array<unsigned, 7> groups;  // 20 digits at most
  std::size_t count = 0;
  for (; value >= 1000; value /= 1000) groups[count++] = static_cast<unsigned>(value % 1000);
  const DottedNumber& lead = kDottedNumbers[value];
  std::memcpy(next, lead.text + 1, 3);
  next += lead.length - 1;
  while (count > 0) {
    std::memcpy(next, kDigitGroups[groups[--count]].data(), 3);
    next += 3;
  }
  return next;
}

void AppendDecimal(std::string& out, std::uint64_t value) {
  std::array<char, 24> digits;
  AppendRange(out, digits.data(), WriteDecimal(digits.data(), value));
}

void AppendDecimal(std::string& out, std::int64_t value) {
  std::array<char, 24> digits;
  char* next = digits.data();
  if (value < 0) *next++ = '-';
  // The magnitude in unsigned arithmetic, which also holds that of the most negative value.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                            : static_cast<std::uint64_t>(value);
  AppendRange(out, digits.data(), WriteDecimal(next, magnitude));
}

// Two's complement, most significant octet first; octets beyond 64 bits fall off the top.
std::int64_t SignedFromContent(std::string_view content) {
  std::uint64_t value = !content.empty() && (OctetAt(content, 0) & 0x80) ? ~0ULL : 0;
  for (const char c : content) value = (value << 8) | static_cast<Octet>(c);
  return static_cast<std::int64_t>(value);
}

std::uint64_t UnsignedFromContent(std::string_view content) {
  std::uint64_t value = 0;
  for (const char c : content) value = (value << 8) | static_cast<Octet>(c);
  return value;
}

// All decimal digits (at least one), reduced modulo 2^64; anything else is 0.
std::uint64_t ComponentNumber(std::string_view text) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

void AppendBase128(std::string& out, std::uint64_t value) {
  std::array<char, 10> groups{};
  std::size_t count = 0;
  do {
    groups[count++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out += static_cast<char>(groups[--count] | 0x80);
  out += groups[0];
}

// Blanks and tabs around an address component do not count.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A sub-identifier of k octets is below 2^7k, so its "." and digits, with the two octets
// the digit writers may write beyond, take at most 4k characters; the split of the first
// into two arcs takes one more. 4 characters per octet and 8 more always suffice.
char* WriteOidText(char* next, std::string_view content) {
  std::uint64_t value = 0;
  bool first = true;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const Octet octet = OctetAt(content, i);
    value = (value << 7) | (octet & 0x7F);
    if ((octet & 0x80) != 0 && i + 1 < content.size()) continue;
    if (first) {
      const std::uint64_t arc = value < 40 ? 0 : value < 80 ? 1 : 2;
      *next++ = static_cast<char>('0' + arc);
      value -= arc * 40;
      first = false;
    }
    if (value < kDottedNumbers.size()) {
      next = WriteDottedUpTo999(next, static_cast<unsigned>(value));
    } else {
      *next++ = '.';
      next = WriteDecimal(next, value);
    }
    value = 0;
  }
  return next;
}

void AppendOidText(std::string& out, std::string_view content) {
  constexpr std::size_t kShortOid = 48;  // octets; names are seldom longer
  if (content.size() <= kShortOid) {
    std::array<char, 4 * kShortOid + 8> text;
    AppendRange(out, text.data(), WriteOidText(text.data(), content));
  } else {
    std::string text(4 * content.size() + 8, '\0');
    AppendRange(out, text.data(), WriteOidText(text.data(), content));
  }
}

void AppendAddressText(std::string& out, std::string_view content) {
  constexpr std::size_t kChunk = 16;  // octets written to the buffer between appends
  std::array<char, 4 * kChunk> text;
  for (std::size_t start = 0; start < content.size(); start += kChunk) {
    char* next = text.data();
    for (std::size_t i = start; i < std::min(start + kChunk, content.size()); ++i) {
      next = WriteDottedUpTo999(next, OctetAt(content, i));
    }
    AppendRange(out, text.data() + (start == 0 ? 1 : 0), next);  // no dot before the first
  }
}

bool IsSignedType(std::int32_t tag) {
  return tag == kTypeBool || tag == kTypeInteger || tag == kTypeEnum;
}

bool IsUnsignedType(std::int32_t tag) {
  return tag == kTypeCounter || tag == kTypeGauge || tag == kTypeTimeTicks ||
         tag == kTypeCounter64;
}

}  // namespace

std::int32_t NumberFromText(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

void AppendElement(std::string& out, std::int32_t tag, std::string_view content) {
  out += static_cast<char>(tag & 0xFF);
  const std::size_t length = content.size();
  if (length < 0x80) {
    out += static_cast<char>(length);
  } else {
    std::size_t octets = 0;
    for (std::size_t rest = length; rest != 0; rest >>= 8) ++octets;
    out += static_cast<char>(0x80 + octets);
    while (octets-- > 0) out += static_cast<char>((length >> (8 * octets)) & 0xFF);
  }
  out.append(content);
}

std::string SignedContent(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  std::string content;
  for (int shift = 24; shift >= 0; shift -= 8) content += static_cast<char>((bits >> shift) & 0xFF);
  // Drop a leading octet that only repeats the sign of the next one.
  std::size_t skip = 0;
  while (skip + 1 < content.size()) {
    const Octet lead = OctetAt(content, skip);
    const bool next_negative = (OctetAt(content, skip + 1) & 0x80) != 0;
    if (!((lead == 0x00 && !next_negative) || (lead == 0xFF && next_negative))) break;
    ++skip;
  }
  return content.substr(skip);
}

std::string UnsignedContent(std::uint32_t value) {
  std::string content(1, '\0');  // room for the zero octet that keeps the number positive
  for (int shift = 24; shift >= 0; shift -= 8) content += static_cast<char>((value >> shift) & 0xFF);
  std::size_t skip = 0;
  while (skip + 1 < content.size() && OctetAt(content, skip) == 0 &&
         (OctetAt(content, skip + 1) & 0x80) == 0) {
    ++skip;
  }
  return content.substr(skip);
}

std::string OidContent(std::string_view text) {
  std::vector<std::uint64_t> components;
  std::size_t start = 0;
  for (std::size_t dot = text.find('.'); dot != std::string_view::npos;
       dot = text.find('.', start)) {
    components.push_back(ComponentNumber(text.substr(start, dot - start)));
    start = dot + 1;
  }
  if (start < text.size()) components.push_back(ComponentNumber(text.substr(start)));

  std::string content;
  if (components.empty()) return content;
  AppendBase128(content, components[0] * 40 + (components.size() > 1 ? components[1] : 0));
  for (std::size_t i = 2; i < components.size(); ++i) AppendBase128(content, components[i]);
  return content;
}

std::string AddressContent(std::string_view text) {
  std::string content(4, '\0');
  std::size_t start = 0;
  for (std::size_t i = 0; i < 4 && start <= text.size(); ++i) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const auto number = static_cast<std::uint32_t>(NumberFromText(TrimBlanks(text.substr(start, dot - start))));
    content[i] = static_cast<char>(number & 0xFF);
    start = dot + 1;
  }
  return content;
}

std::string ValueContent(std::int32_t code, std::string_view text) {
  switch (code) {
    case kTypeInteger: return SignedContent(NumberFromText(text));
    case kTypeNull: return {};
    case kTypeOid: return OidContent(text);
    case kTypeIpAddress: return AddressContent(text);
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks: return UnsignedContent(static_cast<std::uint32_t>(NumberFromText(text)));
    default: return std::string(text);  // BOOL, ENUM and COUNTER64 too: their text as written
  }
}

void AppendContentText(std::string& out, std::int32_t tag, std::string_view content) {
  switch (tag) {
    case kTypeOid: AppendOidText(out, content); break;
    case kTypeBool:
    case kTypeInteger:
    case kTypeEnum: AppendDecimal(out, SignedFromContent(content)); break;
    case kTypeCounter:
    case kTypeGauge:
    case kTypeTimeTicks:
    case kTypeCounter64: AppendDecimal(out, UnsignedFromContent(content)); break;
    case kTypeIpAddress: AppendAddressText(out, content); break;
    case kTypeNull: break;
    default: out.append(content);  // octets, exceptions, unknown tags and constructed contents
  }
}

std::int32_t ContentNumber(std::int32_t tag, std::string_view content) {
  if (IsSignedType(tag)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(SignedFromContent(content)));
  if (IsUnsignedType(tag)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(UnsignedFromContent(content)));
  std::string text;
  AppendContentText(text, tag, content);
  return NumberFromText(text);
}

const char* ExceptionName(std::int32_t type) {
  switch (type) {
    case kTypeNoSuchObject: return "noSuchObject";
    case kTypeNoSuchInstance: return "noSuchInstance";
    case kTypeEndOfMibView: return "endOfMibView";
    default: return nullptr;
  }
}

}  // namespace snmp
