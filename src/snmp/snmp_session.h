// A command generator's conversation with one agent over UDP, in SNMPv1, v2c or v3: each
// request goes through an SnmpRequester (which learns the agent's engine under SNMPv3 and keeps
// the user's keys localised for it) and this session sends its datagrams and waits for the
// replies. Blocking; used off the window's thread.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "net/socket.h"
#include "snmp/snmp_message.h"
#include "snmp/snmp_requester.h"
#include "snmp/usm_users.h"

namespace snmp {

class SnmpSession {
 public:
  // Request ids start at random, except under ReplyPairing::FirstResponse, where they start at
  // 1 and a failed receive (the agent's port refused) ends the wait at once.
  SnmpSession(std::string host, std::string port, SnmpCredentials credentials,
              int timeout_ms = 5000, ReplyPairing pairing = ReplyPairing::ByRequestId);

  // Sends `query` (its PDUType, varbinds, ErrorStatus and ErrorIndex; the request id is the
  // session's) and fills `reply` with the response. Empty on success, else what went wrong.
  std::string Exchange(const SnmpMessage& query, SnmpMessage& reply);

  std::int32_t Version() const { return credentials_.version; }
  // A stop request ends the wait for a reply at once (the exchange then fails with "stopped").
  void SetStop(std::stop_token stop) { stop_ = std::move(stop); }

  // Empty until a send succeeds, then the last reply's sender ("0.0.0.0" when none came).
  const std::string& HostIP() const { return host_ip_; }

 private:
  std::string Send(const std::string& datagram);
  // Waits for the datagram that gives the requester's next step, decoded into `reply`.
  SnmpStep Await(SnmpRequester& requester, SnmpMessage& reply);

  std::string host_;
  std::string port_;
  SnmpCredentials credentials_;
  int timeout_ms_;
  ReplyPairing pairing_;
  net::UdpSocket socket_;
  bool connected_ = false;
  std::string host_ip_;
  std::string buffer_;
  // SNMPv3: the user alone, so that its keys stay the same for the whole session.
  UsmUserList users_;
  SnmpRequesterContext context_;
  std::stop_token stop_;
};

}  // namespace snmp
