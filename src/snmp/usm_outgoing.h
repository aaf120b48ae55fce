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
#include "snmp/usm_users.h"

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

// What a command generator learnt of an agent's engine (RFC 3414 4), with the local tick when
// its clock was read.
struct UsmEngine {
  std::string id;
  std::int32_t boots = 0;
  std::int32_t time = 0;
  std::int64_t time_read_ms = 0;
};

// The engine a report or response tells, read at tick `now_ms`.
UsmEngine EngineOf(const SnmpMessage& reply, std::int64_t now_ms);

// The level a user sends at: as far as its protocols go.
SecurityLevel LevelOf(const UsmUser& user);

// The discovery request: a Get with no varbinds, an empty engine id and no user, noAuthNoPriv,
// its message id and request id both `id`. The agent answers with a report naming its engine.
std::string DiscoveryRequest(std::int32_t id);

// `query` (its PDUType, ID and varbinds) from `user` to `engine` at tick `now_ms`, at the
// user's level, with message id = request id. `salt_counter` makes the privacy salt; nothing
// when the user's keys are missing.
std::optional<std::string> UserRequest(const SnmpMessage& query, const UsmEngine& engine,
                                       const UsmUser& user, const UsmUserKeys* keys,
                                       std::uint64_t salt_counter, std::int64_t now_ms);

}  // namespace snmp
