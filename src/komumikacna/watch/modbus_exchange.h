// One Modbus TCP read of a watched row on a non-blocking connection of its own: a kept one
// sends at once, a new one once connected. A kept connection the peer has closed meanwhile is
// replaced by a new one, once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "komumikacna/watch/poll_exchange.h"
#include "komumikacna/watch/watch_request.h"
#include "net/socket.h"

namespace komumikacna::watch {

class ModbusExchange final : public PollExchange {
 public:
  ModbusExchange(PollEnds& ends, PollTicket ticket, const WatchRequest& request,
                 std::uint16_t transaction, const sockaddr_in& remote);

  // On `kept`, or a new connection. False when it has ended already.
  bool Start(std::optional<net::TcpClient> kept);

  int Descriptor() const override { return socket_.Descriptor(); }
  short Events() const override;
  std::optional<PollTime> Deadline() const override { return ticket_.deadline; }
  bool Ready(short events, PollTime now) override;
  bool Expire(PollTime now) override;

 private:
  bool Connect();
  bool End(bool replied);
  bool Fail(const std::string& why);

  PollEnds& ends_;
  PollTicket ticket_;
  std::uint16_t port_;  // the kept connection's, for the device's next read
  std::uint16_t transaction_;
  sockaddr_in remote_;
  net::TcpClient socket_;
  bool connecting_ = false;
  bool reused_ = false;  // the connection served an earlier read
  std::string out_;
  std::size_t sent_ = 0;
  std::string in_;
};

}  // namespace komumikacna::watch
