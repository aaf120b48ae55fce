// One connection of the metrics server, advanced by the server's wait loop and never waiting
// itself: it reads a request header, answers it and closes in order. It has one deadline for
// the request to come and one for the reply to be taken, so that a slow or silent client
// holds a place only for so long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "komumikacna/http/request_framing.h"
#include "komumikacna/metrics/prometheus_exporter.h"
#include "net/socket.h"

namespace komumikacna::metrics {

class MetricsConnection {
 public:
  // Takes an accepted, non-blocking connection; `exporter` outlives it.
  MetricsConnection(net::TcpClient client, const PrometheusExporter& exporter, std::int64_t now_ms);
  MetricsConnection(const MetricsConnection&) = delete;
  MetricsConnection& operator=(const MetricsConnection&) = delete;

  int Descriptor() const { return client_.Descriptor(); }
  // What to wait for (POLLIN or POLLOUT) and until when (TickMs); Advance is due then anyway.
  short Events() const;
  std::int64_t Deadline() const { return deadline_; }
  // Goes as far as it can without waiting, given what the wait reported (poll's revents).
  void Advance(short ready, std::int64_t now_ms);
  bool Done() const { return stage_ == Stage::Done; }

 private:
  enum class Stage { Reading, Sending, Closing, Done };

  void Read(std::int64_t now_ms);
  void Answer(std::string reply, std::int64_t now_ms);
  void Send(std::int64_t now_ms);
  void Drain();
  void End();

  net::TcpClient client_;
  const PrometheusExporter& exporter_;
  std::string received_;
  RequestFraming framing_;
  std::string reply_;
  std::string_view unsent_;
  std::size_t drained_ = 0;
  Stage stage_ = Stage::Reading;
  std::int64_t deadline_;
};

}  // namespace komumikacna::metrics
