// Outgoing SNMPv3 messages under the User-based Security Model (RFC 3414 3.1): the scoped
// PDU encrypted under privacy, the MAC over the whole message. The direction a command
// generator needs; usm_security.h checks what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/snmp_message.h"
#include "snmp/usm_security.h"

namespace snmp {

// The header fields of one message from this system.
struct OutgoingV3 {
  std::int32_t message_id = 0;
  std::int32_t max_size = 65507;
  SecurityLevel level = SecurityLevel::NoAuthNoPriv;
  bool reportable = true;
  std::string_view engine_id;  // the authoritative (the agent's) engine
  std::int32_t engine_boots = 0;
  std::int32_t engine_time = 0;
  std::string_view user;
};

// SEQUENCE { contextEngineID, contextName, PDU } around a PDU's content.
std::string ScopedPdu(std::string_view context_engine_id, std::string_view context_name,
                      std::int32_t pdu_type, std::string_view pdu_content);

// The whole message. Authentication needs `keys` with an authenticator, privacy also a privacy
// key and an 8-octet `salt` (unique per message under one key). Nothing when a key is missing.
std::optional<std::string> ProtectMessage(const OutgoingV3& header, const UsmUserKeys* keys,
                                          std::string_view scoped_pdu, std::string_view salt);

}  // namespace snmp
