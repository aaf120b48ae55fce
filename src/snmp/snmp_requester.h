// One SNMP request to an agent, as a command generator makes it, without I/O and without a
// clock: the driver sends the octets it is given, hands over what comes back (decoded with the
// context's keys) and says what time it is. Under SNMPv3 the agent's engine is learnt first
// (RFC 3414 4); a "not in time window" report (only an authenticated one, RFC 3414 3.2 step
// 7b) or an "unknown engine id" report corrects what the context keeps and the request goes
// out once more; any other report ends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "snmp/snmp_message.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_outgoing.h"
#include "snmp/usm_users.h"

namespace snmp {

// Who speaks: the version, the community (v1, v2c) or the user (v3).
struct SnmpCredentials {
  std::int32_t version = kVersion2c;
  std::string community;
  UsmUser user;
};

// The OID of a report's first varbind, the counter it names; "" when it has none.
std::string_view ReportOid(const SnmpMessage& reply);
// A report's meaning, e.g. "unknown user name (usmStatsUnknownUserNames)"; the OID itself for
// a counter this system does not know.
std::string ReportText(std::string_view oid);
// The reports that tell what to correct: the agent's clock, or its engine.
inline constexpr std::string_view kNotInTimeWindow = "1.3.6.1.6.3.15.1.1.2.0";
inline constexpr std::string_view kUnknownEngineId = "1.3.6.1.6.3.15.1.1.4.0";

// What one command generator keeps across its requests: the next request id, the privacy salt
// and, under SNMPv3, each agent's engine (under a name of the caller's choosing, one per agent
// and user) and the users' keys localised to it.
class SnmpRequesterContext {
 public:
  // Request ids start at `first_id` and run up to 2^31 - 1, then start again at 1.
  SnmpRequesterContext(const UsmUserList& users, std::int32_t first_id);

  std::int32_t NextId();
  std::uint64_t NextSalt() { return ++salt_; }
  UsmKeyCache& Keys() { return keys_; }

  const UsmEngine* Engine(const std::string& agent) const;
  void Learn(const std::string& agent, UsmEngine engine) { engines_[agent] = std::move(engine); }
  void Forget(const std::string& agent) { engines_.erase(agent); }

 private:
  UsmKeyCache keys_;
  std::int32_t next_id_;
  std::uint64_t salt_;
  std::unordered_map<std::string, UsmEngine> engines_;
};

// What the driver does next.
struct SnmpStep {
  enum class Kind {
    Send,    // send `datagram`, then wait for the reply
    Wait,    // what came is not this request's reply: go on waiting
    Done,    // the reply handed over is the answer
    Failed,  // `failure` says why
  };
  // Why a request failed, where a driver words it its own way.
  enum class Cause { Other, Report, NoKeys };

  Kind kind = Kind::Wait;
  std::string datagram;
  std::string failure;
  Cause cause = Cause::Other;
};

// How a reply is known to be the request's: by its request id, or as the first response that
// comes whatever its id (the SNMP page's SNMPv2c requests have always been answered so).
enum class ReplyPairing { ByRequestId, FirstResponse };

class SnmpRequester {
 public:
  // `query` gives the PDU type, varbinds, error status and index; the version, community and
  // request id are the requester's. `agent` names the agent and user in `context`.
  SnmpRequester(SnmpRequesterContext& context, std::string agent, SnmpCredentials credentials,
                SnmpMessage query, ReplyPairing pairing = ReplyPairing::ByRequestId);

  // The first datagram (or why there is none), at local tick `now_ms`.
  SnmpStep Start(std::int64_t now_ms);
  // A datagram from the agent, decoded with the context's keys.
  SnmpStep Receive(const SnmpMessage& reply, std::int64_t now_ms);
  // What a wait of `waited_ms` without the reply means.
  std::string NoReplyText(int waited_ms) const;

  // The request id of the datagram last sent.
  std::int32_t RequestId() const { return request_id_; }

 private:
  bool IsReply(const SnmpMessage& reply) const;
  SnmpStep Discover();
  SnmpStep SendQuery(std::int64_t now_ms);
  SnmpStep ReceiveV3(const SnmpMessage& reply, std::int64_t now_ms);
  static SnmpStep Fail(std::string why, SnmpStep::Cause cause = SnmpStep::Cause::Other);

  SnmpRequesterContext& context_;
  std::string agent_;
  SnmpCredentials credentials_;
  SnmpMessage query_;
  ReplyPairing pairing_;
  std::int32_t request_id_ = 0;
  bool discovering_ = false;
  bool resent_ = false;  // the one resend after a report has been made
};

}  // namespace snmp
