#include "komumikacna/metrics/metrics_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "komumikacna/metrics/metrics_connection.h"
#include "net/clock.h"
#include "net/poll_set.h"

namespace komumikacna::metrics {
namespace {

// Bounds how long a stop waits while the server is idle.
constexpr int kIdleWaitMs = 100;
// Connections served at a time; more wait in the listen backlog. Prometheus scrapes with one.
constexpr std::size_t kMaxConnections = 8;

}  // namespace

MetricsServer::MetricsServer(std::shared_ptr<const PrometheusExporter> exporter)
    : exporter_(std::move(exporter)) {}

MetricsServer::~MetricsServer() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

bool MetricsServer::Start(const std::string& address_port, std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = "cannot listen on " + address_port + ": " + why;
    return false;
  };
  if (thread_.joinable()) return fail("the metrics server is serving already");
  const std::size_t colon = address_port.rfind(':');
  if (colon == std::string::npos) return fail("expected ADDR:PORT");
  const std::string address = address_port.substr(0, colon);
  const std::string port = address_port.substr(colon + 1);
  if (!listener_.Bind(address, port) || !listener_.Listen() || !listener_.SetNonBlocking()) {
    const std::string why = listener_.LastErrorText();
    listener_.Close();
    return fail(why);
  }
  port_ = listener_.LocalPort();
  thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  return true;
}

void MetricsServer::Serve(const std::stop_token& stop) {
  std::vector<std::unique_ptr<MetricsConnection>> connections;
  net::PollSet waits;
  std::int64_t accept_again_at = 0;
  while (!stop.stop_requested()) {
    const std::int64_t now = net::TickMs();
    const bool accepting = connections.size() < kMaxConnections && now >= accept_again_at;
    std::int64_t wake = now + kIdleWaitMs;
    waits.Clear();
    for (const auto& connection : connections) {
      waits.Add(connection->Descriptor(), connection->Events());
      wake = std::min(wake, connection->Deadline());
    }
    if (accepting) waits.Add(listener_.Descriptor());
    waits.Wait(static_cast<int>(std::max<std::int64_t>(0, wake - now)));

    const std::int64_t after = net::TickMs();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      connections[i]->Advance(waits.Ready(i), after);
    }
    std::erase_if(connections, [](const auto& connection) { return connection->Done(); });
    if (!accepting || waits.Ready(waits.Size() - 1) == 0) continue;
    while (connections.size() < kMaxConnections) {
      net::TcpClient client = listener_.Accept(true);
      if (client.IsOpen()) {
        connections.push_back(
            std::make_unique<MetricsConnection>(std::move(client), *exporter_, after));
        continue;
      }
      const int error = listener_.LastError();
      if (error == ECONNABORTED) continue;  // gone before it was taken
      // Refused for want of resources: the listener stays ready, so it is left alone a little
      // rather than spun on.
      if (error != net::kErrTimeout) accept_again_at = after + kIdleWaitMs;
      break;
    }
  }
  listener_.Close();
}

}  // namespace komumikacna::metrics
