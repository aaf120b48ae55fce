// What a notification receiver sends back for one message it decoded, without I/O: the
// response to an inform (RFC 3416 4.2.7) and, under SNMPv3, the reports it gives as the
// informs' authoritative engine (RFC 3414 3.2): its engine to a sender that discovers it, its
// clock to a sender out of time. Traps, and messages that are neither, get nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/local_engine.h"
#include "snmp/snmp_message.h"
#include "snmp/usm_security.h"

namespace snmp {

// How far a message's engineTime may be from ours (RFC 3414 3.2 step 7a).
inline constexpr std::int32_t kTimeWindowSeconds = 150;

struct InformAnswer {
  enum class Kind {
    None,      // nothing goes back
    Response,  // the inform's response
    Report,    // the message is refused: a probe, another engine's, or out of time
  };
  Kind kind = Kind::None;
  std::string datagram;
  std::string_view report;  // the counter a report carries
};

// The answer to `message`, decoded with `keys`, from `engine` at tick `now_ms`:
// - SNMPv2c: an inform's response with the same community;
// - SNMPv3, another engine's ID (none, when the sender discovers ours) in a message that asks
//   for reports: an unauthenticated report of usmStatsUnknownEngineIDs naming our engine;
// - SNMPv3 to our engine, authenticated by a configured user: a report of
//   usmStatsNotInTimeWindows at authNoPriv when the boots or the time are not ours; else an
//   inform's response at the message's level, to the same user and in the same context.
InformAnswer AnswerMessage(const SnmpMessage& message, LocalEngine& engine, UsmKeySource* keys,
                           std::int64_t now_ms);

}  // namespace snmp
