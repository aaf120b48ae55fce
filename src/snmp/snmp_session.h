// A command generator's conversation with one agent over UDP, in SNMPv1, v2c or v3: each
// request is answered by the response with its request id. Under SNMPv3 the session first
// learns the agent's engine id, boots and time (RFC 3414 4), keeps the user's keys localised
// for that engine, answers a "not in time window" report once, and says any other report in
// words. Blocking; used off the window's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <stop_token>
#include <string>

#include "net/socket.h"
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

class SnmpSession {
 public:
  SnmpSession(std::string host, std::string port, SnmpCredentials credentials,
              int timeout_ms = 5000);

  // Sends `query` (its PDUType, varbinds, ErrorStatus and ErrorIndex; the request id is the
  // session's) and fills `reply` with the response. Empty on success, else what went wrong.
  std::string Exchange(SnmpMessage& query, SnmpMessage& reply);

  std::int32_t Version() const { return credentials_.version; }
  // A stop request ends the wait for a reply at once (the exchange then fails with "stopped").
  void SetStop(std::stop_token stop) { stop_ = std::move(stop); }

  // Empty until a send succeeds, then the last reply's sender ("0.0.0.0" when none came).
  const std::string& HostIP() const { return host_ip_; }

 private:
  std::string Send(const std::string& datagram);
  // The reply to request `id` (or a report), decoded into `reply`; empty on success.
  std::string Receive(std::int32_t id, SnmpMessage& reply);
  std::string Discover(SnmpMessage& reply);
  std::string ExchangeV3(SnmpMessage& query, SnmpMessage& reply);
  std::optional<std::string> EncodeV3(SnmpMessage& query);
  void LearnClock(const SnmpMessage& reply);
  std::int32_t NextId();

  std::string host_;
  std::string port_;
  SnmpCredentials credentials_;
  int timeout_ms_;
  net::UdpSocket socket_;
  bool connected_ = false;
  std::string host_ip_;
  std::string buffer_;
  std::int32_t next_id_;
  // SNMPv3: the user alone, so that its keys stay the same for the whole session.
  UsmUserList users_;
  UsmKeyCache keys_{users_};
  std::optional<UsmEngine> engine_;
  std::uint64_t salt_;
  std::stop_token stop_;
};

}  // namespace snmp
