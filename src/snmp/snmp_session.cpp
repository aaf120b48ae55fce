#include "snmp/snmp_session.h"

#include <algorithm>
#include <array>
#include <utility>

#include "net/clock.h"

namespace snmp {
namespace {

struct ReportCounter {
  const char* oid;
  const char* text;
};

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

}  // namespace

std::string_view ReportOid(const SnmpMessage& reply) {
  const Varbind* first = reply.VarbindAt(0);
  return first != nullptr ? std::string_view(first->OID) : std::string_view();
}

std::string ReportText(std::string_view oid) {
  for (const ReportCounter& counter : kReportCounters) {
    if (oid == counter.oid) return counter.text;
  }
  return "report " + std::string(oid);
}

SnmpSession::SnmpSession(std::string host, std::string port, SnmpCredentials credentials,
                         int timeout_ms)
    : host_(std::move(host)),
      port_(std::move(port)),
      credentials_(std::move(credentials)),
      timeout_ms_(timeout_ms) {
  std::random_device random;
  next_id_ = static_cast<std::int32_t>(random() & 0x3FFFFFFF) + 1;
  salt_ = (static_cast<std::uint64_t>(random()) << 32) | random();
  users_.Set({credentials_.user});
}

std::int32_t SnmpSession::NextId() {
  const std::int32_t id = next_id_;
  next_id_ = next_id_ >= 0x7FFFFFFF ? 1 : next_id_ + 1;
  return id;
}

std::string SnmpSession::Send(const std::string& datagram) {
  if (!connected_) {
    // "0.0.0.0" with port 0 leaves both choices to the system.
    if (!socket_.Bind("0.0.0.0", "0") || !socket_.Connect(host_, port_)) {
      return "cannot send to " + host_ + ":" + port_ + " (" + socket_.LastErrorText() + ")";
    }
    connected_ = true;
  }
  if (!socket_.Send(datagram)) return "cannot send (" + socket_.LastErrorText() + ")";
  return {};
}

std::string SnmpSession::Receive(std::int32_t id, SnmpMessage& reply) {
  host_ip_ = "0.0.0.0";
  const std::int64_t deadline = net::TickMs() + timeout_ms_;
  constexpr std::int64_t kStopCheckMs = 50;
  for (;;) {
    const std::int64_t left = deadline - net::TickMs();
    if (left <= 0) return "no reply within " + std::to_string(timeout_ms_) + " ms";
    if (stop_.stop_requested()) return "stopped";
    if (!socket_.ReceiveDatagram(static_cast<int>(std::min(left, kStopCheckMs)), buffer_)) continue;
    host_ip_ = socket_.SenderAddress();
    if (!reply.Decode(buffer_, &keys_)) return "reply not readable: " + reply.DecodeFailure;
    if (reply.PDUType == kPduReport) return {};
    // A late answer to an earlier request is passed over.
    if (reply.PDUType == kPduResponse && reply.ID == id) return {};
  }
}

std::string SnmpSession::Exchange(SnmpMessage& query, SnmpMessage& reply) {
  if (credentials_.version == kVersion3) return ExchangeV3(query, reply);
  query.Version = credentials_.version;
  query.Community = credentials_.community;
  query.ID = NextId();
  const std::int32_t id = query.ID;
  if (std::string failure = Send(query.Encode()); !failure.empty()) return failure;
  return Receive(id, reply);
}

void SnmpSession::LearnClock(const SnmpMessage& reply) {
  engine_ = EngineOf(reply, net::TickMs());
}

std::string SnmpSession::Discover(SnmpMessage& reply) {
  const std::int32_t id = NextId();
  if (std::string failure = Send(DiscoveryRequest(id)); !failure.empty()) return failure;
  if (std::string failure = Receive(id, reply); !failure.empty()) return failure;
  if (reply.PDUType != kPduReport || reply.AuthEngineID.empty()) {
    return "the agent did not tell its engine id";
  }
  LearnClock(reply);
  return {};
}

std::optional<std::string> SnmpSession::EncodeV3(SnmpMessage& query) {
  query.ID = NextId();
  return UserRequest(query, *engine_, credentials_.user,
                     keys_.KeysFor(credentials_.user.Name, engine_->id), ++salt_,
                     net::TickMs());
}

std::string SnmpSession::ExchangeV3(SnmpMessage& query, SnmpMessage& reply) {
  if (!engine_) {
    if (std::string failure = Discover(reply); !failure.empty()) return failure;
  }
  const SecurityLevel level = LevelOf(credentials_.user);
  // One more try after a report that tells what to correct: the agent's clock or its engine.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::optional<std::string> message = EncodeV3(query);
    if (!message) return "no keys for user \"" + credentials_.user.Name + "\"";
    if (std::string failure = Send(*message); !failure.empty()) return failure;
    if (std::string failure = Receive(query.ID, reply); !failure.empty()) {
      if (level == SecurityLevel::AuthPriv && failure.starts_with("no reply")) {
        failure +=
            " (an agent that cannot decrypt a request may drop it: check the privacy "
            "password and protocol)";
      }
      return failure;
    }
    if (reply.PDUType != kPduReport) {
      if (level != SecurityLevel::NoAuthNoPriv && reply.Security != UsmOutcome::Authenticated) {
        return "the reply was not authenticated";
      }
      return {};
    }
    const std::string_view report = ReportOid(reply);
    const bool retry = attempt == 0 && (report == kNotInTimeWindow || report == kUnknownEngineId);
    if (!retry) return "agent reports " + ReportText(report);
    if (report == kUnknownEngineId) {
      if (std::string failure = Discover(reply); !failure.empty()) return failure;
    } else {
      // Only an authenticated report may set the clock (RFC 3414 3.2 step 7b).
      if (reply.Security != UsmOutcome::Authenticated) return "agent reports " + ReportText(report);
      LearnClock(reply);
    }
  }
  return "agent reports " + ReportText(ReportOid(reply));
}

}  // namespace snmp
