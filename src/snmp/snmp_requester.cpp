/*
 * Runs one SNMP request as a state machine: Start gives the first datagram, and each decoded
 * datagram passed to Receive gives a step that tells the driver to send, wait, finish or give up.
 * Under v1 and v2c a matching response ends it at once. Under SNMPv3 an agent whose engine the
 * context does not hold is asked for it first, and the query follows once the answer is stored.
 * Requesters keep a reference to the context, so it must outlive them, and what one learns or
 * forgets about an agent name holds for later requests under that name.
 */
#include "snmp/snmp_requester.h"

#include <array>
#include <random>
#include <utility>

namespace snmp {
namespace {

struct ReportCounter {
  const char* oid;
  const char* text;
};

// Matched on the whole OID text, so the trailing ".0" instance is part of each key.
constexpr std::array<ReportCounter, 11> kReportCounters{{
    {"1.3.6.1.6.3.15.1.1.1.0",
     "unsupported security level: the agent does not accept this user at this level "
     "(usmStatsUnsupportedSecLevels)"},
    {"1.3.6.1.6.3.15.1.1.2.0", "not in time window (usmStatsNotInTimeWindows)"},
    {"1.3.6.1.6.3.15.1.1.3.0", "unknown user name (usmStatsUnknownUserNames)"},
    {"1.3.6.1.6.3.15.1.1.4.0", "unknown engine id (usmStatsUnknownEngineIDs)"},
    {"1.3.6.1.6.3.15.1.1.5.0",
     "wrong digest: wrong authentication password or protocol (usmStatsWrongDigests)"},
    {"1.3.6.1.6.3.15.1.1.6.0",
     "decryption error: wrong privacy password or protocol (usmStatsDecryptionErrors)"},
    {"1.3.6.1.6.3.11.2.1.1.0", "unknown security model (snmpUnknownSecurityModels)"},
    {"1.3.6.1.6.3.11.2.1.2.0", "invalid message (snmpInvalidMsgs)"},
    {"1.3.6.1.6.3.11.2.1.3.0", "unknown PDU handler (snmpUnknownPDUHandlers)"},
    {"1.3.6.1.6.3.12.1.4.0", "unavailable context (snmpUnavailableContexts)"},
    {"1.3.6.1.6.3.12.1.5.0", "unknown context (snmpUnknownContexts)"},
}};

constexpr std::int32_t kLastId = 0x7FFFFFFF;

SnmpStep SendStep(std::string datagram) {
  SnmpStep step;
  step.kind = SnmpStep::Kind::Send;
  step.datagram = std::move(datagram);
  return step;
}

SnmpStep KindStep(SnmpStep::Kind kind) {
  SnmpStep step;
  step.kind = kind;
  return step;
}

}  // namespace

// The view points into the reply's varbind: it is valid only until that record is changed or
// destroyed.
std::string_view ReportOid(const SnmpMessage& reply) {
  const Varbind* first = reply.VarbindAt(0);
  return first != nullptr ? std::string_view(first->OID) : std::string_view();
}

std::string ReportText(std::string_view oid) {
  for (const ReportCounter& counter : kReportCounters) {
    if (oid == counter.oid) return counter.text;
  }
  // An OID outside the table is shown after the word "report", so an empty one leaves just "report
  // ".
  return "report " + std::string(oid);
}

SnmpRequesterContext::SnmpRequesterContext(const UsmUserList& users, std::int32_t first_id)
    : keys_(users), next_id_(first_id) {
  std::random_device random;
  // Two 32-bit draws fill the 64-bit start value; NextSalt then counts up from it, so successive
  // requests differ in salt.
  salt_ = (static_cast<std::uint64_t>(random()) << 32) | random();
}

std::int32_t SnmpRequesterContext::NextId() {
  const std::int32_t id = next_id_;
  // Tested before adding, so 2147483647 is followed by 1 without signed overflow.
  next_id_ = next_id_ >= kLastId ? 1 : next_id_ + 1;
  return id;
}

const UsmEngine* SnmpRequesterContext::Engine(const std::string& agent) const {
  const auto found = engines_.find(agent);
  return found == engines_.end() ? nullptr : &found->second;
}

SnmpRequester::SnmpRequester(SnmpRequesterContext& context, std::string agent,
                             SnmpCredentials credentials, SnmpMessage query, ReplyPairing pairing)
    : context_(context),
      agent_(std::move(agent)),
      credentials_(std::move(credentials)),
      query_(std::move(query)),
      pairing_(pairing) {
  // Whatever version and community the caller put in the query are replaced here.
  query_.Version = credentials_.version;
  query_.Community = credentials_.community;
}

SnmpStep SnmpRequester::Fail(std::string why, SnmpStep::Cause cause) {
  SnmpStep step = KindStep(SnmpStep::Kind::Failed);
  step.failure = std::move(why);
  step.cause = cause;
  return step;
}

SnmpStep SnmpRequester::Start(std::int64_t now_ms) {
  if (credentials_.version != kVersion3) {
    request_id_ = context_.NextId();
    // Encode raises the query's own ID after building the octets, so request_id_ keeps the number
    // that was sent.
    query_.ID = request_id_;
    return SendStep(query_.Encode());
  }
  if (context_.Engine(agent_) == nullptr) return Discover();
  return SendQuery(now_ms);
}

SnmpStep SnmpRequester::Discover() {
  discovering_ = true;
  request_id_ = context_.NextId();
  return SendStep(DiscoveryRequest(request_id_));
}

SnmpStep SnmpRequester::SendQuery(std::int64_t now_ms) {
  discovering_ = false;
  // A resend gets a new id too, so a late response to the earlier datagram no longer matches by
  // id.
  request_id_ = context_.NextId();
  query_.ID = request_id_;
  // Dereferenced unchecked: every caller must have just found or learnt the engine.
  const UsmEngine& engine = *context_.Engine(agent_);
  std::optional<std::string> message =
      UserRequest(query_, engine, credentials_.user,
                  context_.Keys().KeysFor(credentials_.user.Name, engine.id), context_.NextSalt(),
                  now_ms);
  if (!message) {
    return Fail("no keys for user \"" + credentials_.user.Name + "\"", SnmpStep::Cause::NoKeys);
  }
  return SendStep(std::move(*message));
}

// A response to this request; under SNMPv3 also a report on it, or one whose request id the
// agent could not read (0, RFC 3412 7.1 3).
bool SnmpRequester::IsReply(const SnmpMessage& reply) const {
  const bool v3 = credentials_.version == kVersion3;
  // Only v3 against non-v3 is told apart: a v1 response to a v2c request passes.
  if ((reply.Version == kVersion3) != v3) return false;
  if (reply.PDUType == kPduResponse) {
    return reply.ID == request_id_ || pairing_ == ReplyPairing::FirstResponse;
  }
  return v3 && reply.PDUType == kPduReport && (reply.ID == request_id_ || reply.ID == 0);
}

SnmpStep SnmpRequester::Receive(const SnmpMessage& reply, std::int64_t now_ms) {
  if (!IsReply(reply)) return KindStep(SnmpStep::Kind::Wait);
  if (credentials_.version == kVersion3) return ReceiveV3(reply, now_ms);
  return KindStep(SnmpStep::Kind::Done);
}

SnmpStep SnmpRequester::ReceiveV3(const SnmpMessage& reply, std::int64_t now_ms) {
  if (discovering_) {
    if (reply.PDUType != kPduReport || reply.AuthEngineID.empty()) {
      return Fail("the agent did not tell its engine id");
    }
    context_.Learn(agent_, EngineOf(reply, now_ms));
    return SendQuery(now_ms);
  }
  const bool authenticated = reply.Security == UsmOutcome::Authenticated;
  if (reply.PDUType == kPduResponse) {
    // Done does not look at ErrorStatus; the caller has to read it from the reply.
    if (credentials_.user.Auth && !authenticated) return Fail("the reply was not authenticated");
    return KindStep(SnmpStep::Kind::Done);
  }
  // A report that tells what to correct is corrected for every later request, and this one
  // goes out once more.
  const std::string_view report = ReportOid(reply);
  bool corrected = false;
  if (report == kUnknownEngineId) {
    // With the entry gone, the lookup below finds no engine and the resend starts with a new
    // discovery.
    context_.Forget(agent_);
    corrected = true;
  } else if (report == kNotInTimeWindow && authenticated) {
    context_.Learn(agent_, EngineOf(reply, now_ms));
    corrected = true;
  }
  // A second correcting report still updates the context but fails this request. The longest run
  // is thus four datagrams: discovery, query, discovery, query.
  if (corrected && !resent_) {
    resent_ = true;
    return context_.Engine(agent_) == nullptr ? Discover() : SendQuery(now_ms);
  }
  return Fail("agent reports " + ReportText(report), SnmpStep::Cause::Report);
}

std::string SnmpRequester::NoReplyText(int waited_ms) const {
  std::string text = "no reply within " + std::to_string(waited_ms) + " ms";
  // The hint is left out during discovery, when the unanswered datagram is not the user's query.
  if (!discovering_ && credentials_.version == kVersion3 &&
      LevelOf(credentials_.user) == SecurityLevel::AuthPriv) {
    text +=
        " (an agent that cannot decrypt a request may drop it: check the privacy password and "
        "protocol)";
  }
  return text;
}

}  // namespace snmp
