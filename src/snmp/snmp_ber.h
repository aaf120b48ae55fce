// Basic Encoding Rules for SNMP values carried as text: a value text and its type code go
// in, the element's octets come out, and content octets turn back into text by the same code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace snmp {

// Value-type codes: a varbind's type code is the BER tag of its value.
inline constexpr std::int32_t kTypeBool = 0x01;
inline constexpr std::int32_t kTypeInteger = 0x02;
inline constexpr std::int32_t kTypeOctetString = 0x04;
inline constexpr std::int32_t kTypeNull = 0x05;
inline constexpr std::int32_t kTypeOid = 0x06;
inline constexpr std::int32_t kTypeEnum = 0x0A;
inline constexpr std::int32_t kTypeSequence = 0x30;
inline constexpr std::int32_t kTypeSet = 0x31;
inline constexpr std::int32_t kTypeIpAddress = 0x40;
inline constexpr std::int32_t kTypeCounter = 0x41;
inline constexpr std::int32_t kTypeGauge = 0x42;
inline constexpr std::int32_t kTypeTimeTicks = 0x43;
inline constexpr std::int32_t kTypeOpaque = 0x44;
inline constexpr std::int32_t kTypeCounter64 = 0x46;
// RFC 3416 exceptions: a varbind with one of these carries no value.
inline constexpr std::int32_t kTypeNoSuchObject = 0x80;
inline constexpr std::int32_t kTypeNoSuchInstance = 0x81;
inline constexpr std::int32_t kTypeEndOfMibView = 0x82;
// Tag bit of a constructed element.
inline constexpr std::int32_t kConstructedBit = 0x20;

// An exception's name ("noSuchObject"), nullptr for any other type.
const char* ExceptionName(std::int32_t type);

// A decimal integer with an optional sign, reduced to its low 32 bits as a signed value;
// anything else is 0. So "4294967295" gives -1.
std::int32_t NumberFromText(std::string_view text);

// One definite-length element: tag (the code's low 8 bits), length, content.
void AppendElement(std::string& out, std::int32_t tag, std::string_view content);

// Shortest two's-complement content: 128 gives 00 80, -129 gives FF 7F.
std::string SignedContent(std::int32_t value);
// Non-negative integer content with a leading 00 when the top bit would be set.
std::string UnsignedContent(std::uint32_t value);
// "1.3.6.1" to 2B 06 01; a trailing "." adds nothing; a component that is not a number is 0.
std::string OidContent(std::string_view text);
// Dotted text to exactly four octets; missing components are 00, a fifth is ignored.
std::string AddressContent(std::string_view text);
// The content of a value element of the given type code for a value text.
std::string ValueContent(std::int32_t code, std::string_view text);

// Appends the text of a complete primitive or constructed content read under `tag`.
void AppendContentText(std::string& out, std::int32_t tag, std::string_view content);
// The number a content gives when the text of `tag` would be read with NumberFromText.
std::int32_t ContentNumber(std::int32_t tag, std::string_view content);

}  // namespace snmp
