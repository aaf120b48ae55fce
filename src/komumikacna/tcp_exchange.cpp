#include "komumikacna/tcp_exchange.h"

#include <chrono>
#include <thread>

#include "komumikacna/socket.h"
#include "komumikacna/ui_channel.h"

namespace komumikacna {
namespace {

constexpr int kPauseAfterSendMs = 50;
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
                        std::string_view request) {
  PostDebugLine(Concat({"TCP send to: ", host, " ", port}));
  std::string reply;
  {
    net::TcpClient socket;
    if (!socket.Connect(host, port)) {
      const std::string failure =
          Concat({"TCP connect failed with error code ", std::to_string(socket.LastError()),
                  " : ", socket.LastErrorText()});
      PostDebugLine(failure);
      PostUiText(failure, StatusText);
    } else {
      socket.SendAll(request);
      PostDebugLine("TCP Send status: " + std::to_string(socket.LastError()));
      Pause(kPauseAfterSendMs);
      if (!socket.Receive(first_reply_timeout_ms, reply)) {
        if (socket.LastError() != net::kErrTimeout) {
          PostDebugLine(Concat({"Recv error: ", std::to_string(socket.LastError()),
                                socket.LastErrorText()}));
        }
      } else {
        while (socket.Receive(kSilenceEndsReplyMs, reply)) Pause(1);
      }
    }
  }
  PostDebugLine("TCP Free");
  PostDebugLine("TCP End");
  return reply;
}

}  // namespace komumikacna
