#include "komumikacna/push_server.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "komumikacna/chunked.h"
#include "komumikacna/push_summary.h"
#include "komumikacna/server_failure.h"
#include "komumikacna/settings.h"
#include "komumikacna/socket.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/ui_channel.h"

namespace komumikacna {

using enum NotifyCode;
namespace {

// Bounds how long a stop request waits while the server is idle.
constexpr int kAcceptWaitMs = 100;
constexpr int kFirstReceiveWaitMs = 5000;
// A push ends when the client pauses: briefly while it is small, longer once it is not.
constexpr int kShortPauseMs = 500;
constexpr int kLongPauseMs = 2000;
constexpr std::size_t kLongPauseFrom = 200;
// A client that never pauses must not exhaust memory; real pushes are a few kilobytes.
constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;

// Appends to `received` until the client pauses or closes or a stop is requested. A GET is
// answered and closed here, as soon as it is recognised; returns true when that happened.
bool ReadRequest(net::TcpClient& client, std::string& received, const std::stop_token& stop) {
  std::size_t before = 0;
  bool answered_get = false;
  for (;;) {
    before = received.size();
    const bool more =
        client.Receive(before < kLongPauseFrom ? kShortPauseMs : kLongPauseMs, received);
    PostUiCode(PushSize, -static_cast<std::int64_t>(before));
    if (IsGetRequest(received)) {
      client.SendAll(GetReply());
      client.CloseGracefully();
      answered_get = true;
      break;
    }
    if (!more || stop.stop_requested() || received.size() >= kMaxRequestBytes) break;
  }
  PostUiCode(PushSize, static_cast<std::int64_t>(before));
  return answered_get;
}

void ServeConnection(net::TcpClient& client, const std::stop_token& stop) {
  const std::string peer = client.PeerAddress();
  const std::string peer_port = std::to_string(client.PeerPort());
  PostUiText("Connection from: " + peer + ":" + peer_port + "; " + TimeStamp(), PushLogAdd);
  PostUiText("HTTP from: " + peer, StatusText);
  std::string received;
  if (!client.Receive(kFirstReceiveWaitMs, received)) {
    PostUiText("Read Error: " + std::to_string(client.LastError()), PushLogAdd);
  } else {
    const bool answered_get = ReadRequest(client, received, stop);
    const std::string decoded = DecodeChunked(received);
    PostUiText(ReceivedLine(decoded.size(), PushSummary(decoded)), PushLogAdd);
    PostUiText(decoded, PushLastData);
    if (!answered_get) client.SendAll(PostReply(PostResponse.Get()));
    PostDebugLine("Received from: " + peer + ":" + peer_port +
                  " Length: " + std::to_string(decoded.size()));
  }
  client.CloseGracefully();
  PostUiText("End... " + TimeStamp() + "\r\n", PushLogAdd);
}

// Waits for the next connection and serves it; returns after one or on a stop request.
void ServeNextConnection(net::TcpListener& listener, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    if (!listener.WaitForConnection(kAcceptWaitMs)) continue;
    net::TcpClient client = listener.Accept();
    if (client.IsOpen()) {
      ServeConnection(client, stop);
      return;
    }
    // The client was gone before it could be taken, or descriptors ran out: wait a
    // little rather than spin on a listener that keeps reporting itself ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptWaitMs));
  }
}

}  // namespace

TPostServerTH::TPostServerTH() : port_(ServerPort.load()) {}

TPostServerTH::~TPostServerTH() {
  PostUiCode(HttpServerIdle);
  PostDebugLine("HTTP thread stoped");
}

void TPostServerTH::Execute(std::stop_token stop) {
  PostDebugLine("HTTP thread started");
  PostUiText("HTTP Server Start.", StatusText);
  const std::string port = std::to_string(port_);
  net::TcpListener listener;
  // 100 ms of lingering were asked for; the system counts whole seconds, which makes it 0.
  // It stays with the listener: accepted connections close in order, so that a reset never
  // takes the reply away from a client that has not read it yet.
  listener.SetLinger(true, 0);
  const bool bound = listener.Bind("0.0.0.0", port);
  while (!stop.stop_requested()) {
    // Listening before saying so: a client that reads the line may connect at once.
    if (!bound || !listener.Listen()) {
      ReportServerSocketFailure("HTTP Listen failed with error code: ", listener);
      return;
    }
    PostUiCode(HttpServerBusy);
    PostUiText("Listen at port " + port, PushLogAdd);
    ServeNextConnection(listener, stop);
  }
}

}  // namespace komumikacna
