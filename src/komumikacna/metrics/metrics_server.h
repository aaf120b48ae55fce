// The metrics endpoint: serves GET /metrics over HTTP/1.1 from a thread of its own, a few
// connections at once, each reply rendered from the exporter when its request has come.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "komumikacna/metrics/prometheus_exporter.h"
#include "net/socket.h"

namespace komumikacna::metrics {

class MetricsServer {
 public:
  explicit MetricsServer(std::shared_ptr<const PrometheusExporter> exporter);
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;
  // Stops serving: open connections are closed, the thread joined.
  ~MetricsServer();

  // Listens on "ADDR:PORT" (":PORT" or "0.0.0.0:PORT" on every address; port 0 picks a free
  // one) and starts serving. False, with "cannot listen on ADDR:PORT: why" in `error`, when it
  // cannot (or serves already).
  bool Start(const std::string& address_port, std::string& error);
  // The port bound; 0 before a successful Start.
  int Port() const { return port_; }

 private:
  void Serve(const std::stop_token& stop);

  std::shared_ptr<const PrometheusExporter> exporter_;
  net::TcpListener listener_;
  int port_ = 0;
  std::jthread thread_;  // last: stopped and joined before anything it uses goes
};

}  // namespace komumikacna::metrics
