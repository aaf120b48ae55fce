// Values read by a DISPLAY-HINT (RFC 2579 3.1), with the output net-snmp gives for them: a
// value shows the same here as in snmpwalk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace snmp::mib {

// An integer under "d", "d-N", "x", "o" or "b": "d-2" of 1234 is "12.34" and of -5 "-.05"
// (net-snmp writes no zero before the point), "x" of -1 is 64 bits of f, "b" shows 32 bits.
// Any other hint gives the plain decimal.
std::string IntegerWithHint(std::int64_t value, std::string_view hint);

// Octets under an octet-string hint: "1x:" of 00 1A 2B is "0:1a:2b". The last spec repeats
// while octets remain; a spec's separator is written only when more octets follow. Nothing when
// the hint has a format other than d, x, o, a, t, or a number needs more octets than are left.
std::optional<std::string> OctetsWithHint(std::string_view octets, std::string_view hint);

// The octets as net-snmp's Hex-STRING shows them, "00 1A 2B", without its trailing space.
std::string HexOctets(std::string_view octets);
void AppendHexOctets(std::string& out, std::string_view octets);

}  // namespace snmp::mib
