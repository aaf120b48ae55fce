// Building SNMP test datagrams from hex text and nested elements.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/snmp_ber.h"

namespace snmp_test {

// "30 2A 02 01" to its octets; blanks are ignored.
inline std::string Hex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return bytes;
}

inline std::string Tlv(std::int32_t tag, std::string_view content) {
  std::string out;
  snmp::AppendElement(out, tag, content);
  return out;
}

inline std::string Int(std::int32_t value) {
  return Tlv(snmp::kTypeInteger, snmp::SignedContent(value));
}

inline std::string Oid(std::string_view text) {
  return Tlv(snmp::kTypeOid, snmp::OidContent(text));
}

inline std::string Octets(std::string_view text) { return Tlv(snmp::kTypeOctetString, text); }

inline std::string VarbindElement(std::string_view oid, std::string_view value_element) {
  return Tlv(snmp::kTypeSequence, Oid(oid) + std::string(value_element));
}

// A community-based message: version, community, and a PDU with request id, error status,
// error index and the varbind list.
inline std::string CommunityMessage(std::int32_t version, std::string_view community,
                                    std::int32_t pdu_type, std::int32_t id,
                                    std::string_view varbinds, std::int32_t error_status = 0,
                                    std::int32_t error_index = 0) {
  const std::string pdu = Int(id) + Int(error_status) + Int(error_index) +
                          Tlv(snmp::kTypeSequence, varbinds);
  return Tlv(snmp::kTypeSequence, Int(version) + Octets(community) + Tlv(pdu_type, pdu));
}

}  // namespace snmp_test
