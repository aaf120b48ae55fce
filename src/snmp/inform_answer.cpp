#include "snmp/inform_answer.h"

#include <optional>
#include <utility>

#include "snmp/snmp_ber.h"
#include "snmp/snmp_requester.h"  // the reports' counters
#include "snmp/usm_outgoing.h"

namespace snmp {
namespace {

// The PDUs a sender waits on an answer for (RFC 3411 2.8): only they ask for reports.
bool IsConfirmedClass(std::int32_t pdu_type) {
  return pdu_type == kPduGetRequest || pdu_type == kPduGetNextRequest ||
         pdu_type == kPduGetBulkRequest || pdu_type == kPduSetRequest ||
         pdu_type == kPduInformRequest;
}

// The response's PDU content: the inform's request ID, no error, its varbinds as they came.
std::string ResponseContent(const SnmpMessage& inform) {
  std::string pdu;
  AppendElement(pdu, kTypeInteger, SignedContent(inform.ID));
  AppendElement(pdu, kTypeInteger, SignedContent(0));
  AppendElement(pdu, kTypeInteger, SignedContent(0));
  return pdu + inform.InformVarbindList;
}

std::string ReportContent(std::int32_t request_id, std::string_view counter, std::uint32_t count) {
  SnmpMessage report;
  report.ID = request_id;
  report.AddVarbind(std::string(counter), std::to_string(count), kTypeCounter);
  return report.PduContent();
}

bool InTimeWindow(const SnmpMessage& message, const LocalEngine& engine, std::int64_t now_ms) {
  if (engine.Boots() >= kMostEngineBoots || message.AuthEngineBoots != engine.Boots()) {
    return false;
  }
  const std::int64_t apart = std::int64_t{message.AuthEngineTime} - engine.Time(now_ms);
  return apart >= -kTimeWindowSeconds && apart <= kTimeWindowSeconds;
}

InformAnswer Made(InformAnswer::Kind kind, std::optional<std::string> datagram,
                  std::string_view report = {}) {
  if (!datagram) return {};  // the user's keys are gone since the message was decoded
  return {kind, std::move(*datagram), report};
}

}  // namespace

InformAnswer AnswerMessage(const SnmpMessage& message, LocalEngine& engine, UsmKeySource* keys,
                           std::int64_t now_ms) {
  using enum InformAnswer::Kind;
  if (message.Version == kVersion2c) {
    if (message.PDUType != kPduInformRequest) return {};
    return Made(Response, SnmpMessage::EncodeMessage(kVersion2c, message.Community, kPduResponse,
                                                     ResponseContent(message)));
  }
  if (message.Version != kVersion3) return {};

  OutgoingV3 header;
  header.message_id = message.MessageID;
  header.reportable = false;  // answers are never answered
  header.engine_id = engine.Id();
  header.engine_boots = engine.Boots();
  header.engine_time = engine.Time(now_ms);
  header.user = message.UserName;
  if (message.AuthEngineID != engine.Id()) {
    // Step 3: an engine that is not ours is unknown here. Told unauthenticated, as no key of
    // the sender's is known for our engine yet.
    if (!message.FlagReportable || !IsConfirmedClass(message.PDUType)) return {};
    const std::string scoped =
        ScopedPdu(engine.Id(), {}, kPduReport,
                  ReportContent(message.ID, kUnknownEngineId, engine.CountUnknownEngineId()));
    return Made(Report, ProtectMessage(header, nullptr, scoped, {}), kUnknownEngineId);
  }
  if (message.Security != UsmOutcome::Authenticated) return {};
  const UsmUserKeys* user_keys =
      keys != nullptr ? keys->KeysFor(message.UserName, engine.Id()) : nullptr;
  if (!InTimeWindow(message, engine, now_ms)) {
    // Step 7a: authenticated, so that the sender may take our clock from it.
    if (!message.FlagReportable) return {};
    header.level = SecurityLevel::AuthNoPriv;
    const std::string scoped =
        ScopedPdu(engine.Id(), {}, kPduReport,
                  ReportContent(message.ID, kNotInTimeWindow, engine.CountNotInTimeWindow()));
    return Made(Report, ProtectMessage(header, user_keys, scoped, {}), kNotInTimeWindow);
  }
  if (message.PDUType != kPduInformRequest) return {};
  header.level = message.Flags;
  // The inform's own context: a sender matches the response to its request by it too, and a
  // notification's context names the sender's engine, not ours.
  const std::string scoped = ScopedPdu(message.ContextEngineID, message.ContextName, kPduResponse,
                                       ResponseContent(message));
  return Made(Response, ProtectMessage(header, user_keys, scoped, engine.NextSalt()));
}

}  // namespace snmp
