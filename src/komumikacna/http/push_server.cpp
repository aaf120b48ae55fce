#include "komumikacna/http/push_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "komumikacna/http/push_connection.h"
#include "komumikacna/server_failure.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/clock.h"
#include "net/poll_set.h"
#include "net/socket.h"

namespace komumikacna {

using enum NotifyCode;
namespace {

// Bounds how long a stop request waits while the server is idle.
constexpr int kAcceptWaitMs = 100;
// Connections served at a time; more wait in the listen backlog.
constexpr std::size_t kMaxConnections = 256;

// Takes the connections waiting, as many as there is room for. Returns false when the system
// refused one for want of resources: the listener stays ready then, so it is left alone a
// little rather than spun on.
bool AcceptWaiting(net::TcpListener& listener, const std::string& listen_line, EventSink* outlet,
                   std::vector<std::unique_ptr<PushConnection>>& connections) {
  while (connections.size() < kMaxConnections) {
    net::TcpClient client = listener.Accept(true);
    if (!client.IsOpen()) {
      const int error = listener.LastError();
      if (error == net::kErrTimeout) return true;  // none left
      if (error == ECONNABORTED) continue;         // gone before it was taken
      return false;
    }
    connections.push_back(
        std::make_unique<PushConnection>(std::move(client), listen_line, net::TickMs(), outlet));
  }
  return true;
}

// Serves every connection from this one thread until a stop is requested and the
// connections still open have ended.
void Serve(net::TcpListener& listener, const std::string& listen_line, EventSink* outlet,
           const std::stop_token& stop) {
  std::vector<std::unique_ptr<PushConnection>> connections;
  net::PollSet waits;
  std::int64_t accept_again_at = 0;
  for (;;) {
    const bool stopping = stop.stop_requested();
    if (stopping) {
      listener.Close();  // clients still in the backlog are refused, not left waiting
      if (connections.empty()) return;
    }
    const std::int64_t now = net::TickMs();
    const bool accepting =
        listener.IsOpen() && connections.size() < kMaxConnections && now >= accept_again_at;
    std::int64_t wake = now + kAcceptWaitMs;
    waits.Clear();
    for (const auto& connection : connections) {
      waits.Add(connection->Descriptor(), connection->Events());
      wake = std::min(wake, connection->Deadline());
    }
    if (accepting) waits.Add(listener.Descriptor());
    waits.Wait(static_cast<int>(wake - now));

    const std::int64_t after = net::TickMs();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      connections[i]->Advance(waits.Ready(i), after, stopping);
    }
    std::erase_if(connections, [](const auto& connection) { return connection->Done(); });
    if (accepting && waits.Ready(waits.Size() - 1) != 0 &&
        !AcceptWaiting(listener, listen_line, outlet, connections)) {
      accept_again_at = after + kAcceptWaitMs;
    }
  }
}

}  // namespace

TPostServerTH::TPostServerTH(std::shared_ptr<EventSink> outlet)
    : port_(ServerPort.load()), outlet_(std::move(outlet)) {}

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
  // Listening before saying so: a client that reads the line may connect at once.
  if (!bound || !listener.Listen() || !listener.SetNonBlocking()) {
    ReportServerSocketFailure("HTTP Listen failed with error code: ", listener);
    return;
  }
  PostUiCode(HttpServerBusy);
  const std::string listen_line = "Listen at port " + port;
  PostUiText(listen_line, PushLogAdd);
  Serve(listener, listen_line, outlet_.get(), stop);
}

}  // namespace komumikacna
