#include "komumikacna/metrics/metrics_connection.h"

#include <poll.h>

#include <utility>

#include "komumikacna/metrics/metrics_reply.h"

namespace komumikacna::metrics {
namespace {

using Kind = RequestFraming::Kind;

// From the connection's start until its request header has ended.
constexpr int kRequestLimitMs = 5000;
// From the answer until the client has taken all of it: a large exposition to a slow link.
constexpr int kReplyLimitMs = 10000;
// After the reply, what the client still sends is read and dropped for this long, and at
// most this much, so that closing does not reset the connection under an unread reply.
constexpr int kDrainMs = 50;
constexpr std::size_t kMaxDrained = 64 * 1024;

constexpr short kEnded = POLLERR | POLLHUP;

}  // namespace

MetricsConnection::MetricsConnection(net::TcpClient client, const PrometheusExporter& exporter,
                                     std::int64_t now_ms)
    : client_(std::move(client)), exporter_(exporter), deadline_(now_ms + kRequestLimitMs) {}

short MetricsConnection::Events() const { return stage_ == Stage::Sending ? POLLOUT : POLLIN; }

void MetricsConnection::Advance(short ready, std::int64_t now_ms) {
  const bool due = now_ms >= deadline_;
  switch (stage_) {
    case Stage::Reading:
      if ((ready & (POLLIN | kEnded)) != 0) Read(now_ms);
      if (stage_ == Stage::Reading && due) End();
      break;
    case Stage::Sending:
      if ((ready & (POLLOUT | kEnded)) != 0) Send(now_ms);
      if (stage_ == Stage::Sending && due) End();
      break;
    case Stage::Closing:
      if ((ready & (POLLIN | kEnded)) != 0) Drain();
      if (stage_ == Stage::Closing && due) End();
      break;
    case Stage::Done:
      break;
  }
}

void MetricsConnection::Read(std::int64_t now_ms) {
  if (!client_.ReceiveNow(received_, kMaxRequestHeader - received_.size())) {
    // Nothing yet, or the client went before its header ended: nobody to answer then.
    if (client_.LastError() != net::kErrTimeout) End();
    return;
  }
  framing_ = ScanRequest(received_, framing_);
  if (framing_.kind != Kind::Unknown) {
    // The header is all that is answered; a body, if any, is dropped while closing.
    Answer(MetricsReply(std::string_view(received_).substr(0, framing_.body_start), exporter_),
           now_ms);
  } else if (received_.size() >= kMaxRequestHeader) {
    Answer(HeaderTooLargeReply(), now_ms);
  }
}

void MetricsConnection::Answer(std::string reply, std::int64_t now_ms) {
  received_ = std::string();
  reply_ = std::move(reply);
  unsent_ = reply_;
  stage_ = Stage::Sending;
  deadline_ = now_ms + kReplyLimitMs;
  Send(now_ms);
}

void MetricsConnection::Send(std::int64_t now_ms) {
  if (!client_.SendAvailable(unsent_)) {
    End();
  } else if (unsent_.empty()) {
    client_.ShutdownSending();
    stage_ = Stage::Closing;
    deadline_ = now_ms + kDrainMs;
  }
}

void MetricsConnection::Drain() {
  if (!client_.DrainNow(drained_, kMaxDrained)) End();
}

void MetricsConnection::End() {
  client_.Close();
  stage_ = Stage::Done;
}

}  // namespace komumikacna::metrics
