#include "komumikacna/watch/modbus_exchange.h"

#include <utility>

#include "komumikacna/modbus/modbus.h"
#include "komumikacna/watch/modbus_poll.h"

namespace komumikacna::watch {
namespace {

constexpr std::size_t kModbusAduMax = 260;

}  // namespace

ModbusExchange::ModbusExchange(PollEnds& ends, PollTicket ticket, const WatchRequest& request,
                               std::uint16_t transaction, const sockaddr_in& remote)
    : ends_(ends),
      ticket_(ticket),
      port_(request.port),
      transaction_(transaction),
      remote_(remote),
      out_(ModbusPollFrame(transaction, request)) {}

bool ModbusExchange::Start(std::optional<net::TcpClient> kept) {
  if (kept) {
    socket_ = std::move(*kept);
    reused_ = true;
    // A kept connection is not connecting, so the frame goes out at once; Ready's true for ended
    // becomes Start's false.
    return !Ready(POLLOUT, {});
  }
  if (!Connect()) return !Fail(socket_.LastErrorText());
  return true;
}

bool ModbusExchange::Connect() {
  connecting_ = true;
  reused_ = false;
  sent_ = 0;
  return socket_.StartConnect(remote_);
}

short ModbusExchange::Events() const {
  const bool sending = connecting_ || sent_ < out_.size();
  return static_cast<short>(POLLIN | (sending ? POLLOUT : 0));
}

bool ModbusExchange::Ready(short events, PollTime /*now*/) {
  if (connecting_) {
    if (!socket_.ConnectOutcome()) return End(false);
    connecting_ = false;
  }
  if (sent_ < out_.size() && (events & POLLOUT) != 0) {
    std::string_view rest = std::string_view(out_).substr(sent_);
    if (!socket_.SendAvailable(rest)) return End(false);
    sent_ = out_.size() - rest.size();
  }
  if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
    // A reply is at most an ADU long: a receive sized for it does not clear 64 KiB each time.
    if (!socket_.ReceiveNow(in_, kModbusAduMax) && socket_.LastError() != net::kErrTimeout) {
      return End(false);
    }
    // Until a length is known and that many bytes are in, the exchange waits for more.
    const std::size_t whole = ModbusFrameLength(in_);
    if (whole != 0 && in_.size() >= whole) return End(true);
  }
  return false;
}

bool ModbusExchange::Expire(PollTime now) {
  if (ticket_.deadline > now) return false;
  // Closed, not kept: a late reply would otherwise reach the device's next read.
  socket_.Close();
  ends_.End(ticket_, TimeoutOutcome(ticket_));
  return true;
}

bool ModbusExchange::End(bool replied) {
  if (!replied && reused_ && in_.empty()) {
    // The peer closed a connection kept from an earlier read: once more on a new one.
    socket_.Close();
    if (Connect()) return false;
  }
  if (!replied) {
    const std::string why = socket_.LastErrorText();
    return Fail(why.empty() ? "connection failed" : why);
  }
  const std::size_t whole = ModbusFrameLength(in_);
  // A row removed meanwhile reports nothing, so its reply needs no reading.
  const WatchRequest* current = ends_.CurrentRequest(ticket_.row);
  const PollOutcome outcome =
      current ? ParseModbusPollReply(std::string_view(in_).substr(0, whole), transaction_, *current)
              : PollOutcome::Error("removed");
  if (in_.size() == whole) {
    ends_.EndKeeping(ticket_, outcome, port_, std::move(socket_));
  } else {  // more than one reply: the stream cannot be trusted
    socket_.Close();
    ends_.End(ticket_, outcome);
  }
  return true;
}

bool ModbusExchange::Fail(const std::string& why) {
  socket_.Close();
  ends_.End(ticket_, PollOutcome::Error(why));
  return true;
}

}  // namespace komumikacna::watch
