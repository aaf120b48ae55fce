// The watched rows' SNMP Gets under way, over the one non-blocking UDP socket they share: each
// poll's datagrams are its SnmpRequester's (under SNMPv3 the agent's engine first, when this
// poller does not know it yet), and a reply goes to the poll whose request id it carries.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "komumikacna/watch/poll_exchange.h"
#include "komumikacna/watch/watch_request.h"
#include "net/socket.h"
#include "snmp/snmp_message.h"
#include "snmp/snmp_requester.h"

namespace komumikacna::watch {

class SnmpExchange final : public PollExchange {
 public:
  explicit SnmpExchange(PollEnds& ends);

  // The row's Get to `remote`, holding the ticket's slot until it ends.
  void Start(const PollTicket& ticket, const WatchRequest& request, const sockaddr_in& remote,
             PollTime now);

  int Descriptor() const override { return socket_.Descriptor(); }
  short Events() const override { return POLLIN; }
  std::optional<PollTime> Deadline() const override;
  // Never ends: the socket serves the polls to come.
  bool Ready(short events, PollTime now) override;
  bool Expire(PollTime now) override;

 private:
  struct Poll {
    PollTicket ticket;
    sockaddr_in remote;
    std::string user;  // SNMPv3: for the failures' texts
    snmp::SnmpRequester requester;
  };

  // Sends, or ends the poll, as its requester's step says.
  void Follow(Poll poll, const snmp::SnmpStep& step);

  PollEnds& ends_;
  net::UdpSocket socket_;
  snmp::SnmpRequesterContext context_;
  std::unordered_map<std::int32_t, Poll> polls_;  // by the request id they wait for
  snmp::SnmpMessage reply_;
  std::string datagram_;
};

}  // namespace komumikacna::watch
