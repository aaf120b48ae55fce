/*
 * Runs one request and reply over a fresh connection, and splits device addresses into host and
 * port. An exchange connects, sends, waits once for the first bytes, then gathers more in short
 * waits until silence or a bound ends it. Failures are reported through the UI channel, and the
 * caller just gets whatever text was collected.
 */
#include "komumikacna/tcp_exchange.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/clock.h"
#include "net/socket.h"

namespace komumikacna {
namespace {

constexpr int kSilenceEndsReplyMs = 100;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

}  // namespace

DeviceEndpoint SplitAddress(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return {std::string(address), "80"};
  std::string_view rest = address.substr(colon + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  return {std::string(address.substr(0, colon)), std::string(rest.substr(0, digits))};
}

std::string TCPExchange(std::string_view host, std::string_view port, int first_reply_timeout_ms,
                        std::string_view request, ReplyBounds bounds) {
  PostDebugLine(Concat({"TCP send to: ", host, " ", port}));
  std::string reply;
  {
    // The inner block destroys the socket before the closing debug lines are posted.
    net::TcpClient socket;
    if (!socket.Connect(host, port)) {
      const std::string failure =
          Concat({"TCP connect failed with error code ", std::to_string(socket.LastError()), " : ",
                  socket.LastErrorText()});
      PostDebugLine(failure);
      PostUiText(failure, NotifyCode::StatusText);
    } else {
      socket.SendAll(request);
      PostDebugLine("TCP Send status: " + std::to_string(socket.LastError()));
      // The first wait returns as soon as the first bytes come; no pause before it, so a
      // fleet's queries are not paced by it.
      if (!socket.Receive(first_reply_timeout_ms, reply, bounds.max_bytes)) {
        // A timeout here means a silent peer and is not logged as a receive error.
        if (socket.LastError() != net::kErrTimeout) {
          PostDebugLine(
              Concat({"Recv error: ", std::to_string(socket.LastError()), socket.LastErrorText()}));
        }
      } else {
        // Fixed once, after the first bytes, so a peer that keeps sending can't extend it. With 50
        // ms left, the next wait is 50 ms instead of 100.
        const std::int64_t deadline = net::TickMs() + bounds.max_collect_ms;
        for (std::int64_t left = bounds.max_collect_ms; left > 0; left = deadline - net::TickMs()) {
          const int wait_ms = static_cast<int>(std::min<std::int64_t>(kSilenceEndsReplyMs, left));
          if (!socket.Receive(wait_ms, reply, bounds.max_bytes - reply.size())) break;
          Pause(1);
        }
      }
    }
  }
  PostDebugLine("TCP Free");
  PostDebugLine("TCP End");
  return reply;
}

}  // namespace komumikacna
