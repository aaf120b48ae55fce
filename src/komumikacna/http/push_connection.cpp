#include "komumikacna/http/push_connection.h"

#include <poll.h>

#include <utility>

#include "komumikacna/http/chunked.h"
#include "komumikacna/http/push_summary.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/clock.h"

namespace komumikacna {
namespace {

using Kind = RequestFraming::Kind;

constexpr int kFirstBytesMs = 5000;
// A request without framing ends when the client pauses: briefly while it is small, longer
// once it is not.
constexpr int kShortPauseMs = 500;
constexpr int kLongPauseMs = 2000;
constexpr std::size_t kLongPauseFrom = 200;
// A framed request is complete only at its end; a pause this long (a lossy link retrying)
// ends it with what has come.
constexpr int kFramedPauseMs = 5000;
// A client that takes none of its reply for this long is given up.
constexpr int kSendPauseMs = 5000;
// After the reply, what the client still sends is read and dropped for this long, and at
// most this much, so that closing does not reset the connection under an unread reply.
constexpr int kDrainMs = 50;
constexpr std::size_t kMaxDrained = 256 * 1024;
// Reads per turn of the wait loop, so that one fast sender does not starve the others.
constexpr int kReadsPerTurn = 16;

constexpr short kEnded = POLLERR | POLLHUP;

}  // namespace

PushConnection::PushConnection(net::TcpClient client, std::string listen_line, std::int64_t now_ms,
                               EventSink* outlet)
    : client_(std::move(client)),
      outlet_(outlet),
      peer_address_(client_.PeerAddress()),
      listen_line_(std::move(listen_line)),
      deadline_(now_ms + kFirstBytesMs) {
  peer_ = peer_address_ + ":" + std::to_string(client_.PeerPort());
  block_ = "Connection from: " + peer_ + "; " + net::TimeStamp();
  PostUiText("HTTP from: " + peer_address_, NotifyCode::StatusText);
}

short PushConnection::Events() const { return stage_ == Stage::Sending ? POLLOUT : POLLIN; }

void PushConnection::Advance(short ready, std::int64_t now_ms, bool stopping) {
  const bool due = now_ms >= deadline_;
  switch (stage_) {
    case Stage::Reading:
      if ((ready & (POLLIN | kEnded)) != 0) {
        Read(now_ms);
      } else if (due) {
        if (received_.empty()) {
          ReadFailed(net::kErrTimeout, now_ms);
        } else {
          Answer(now_ms);
        }
      }
      // A stop ends the reading of what has come; a client that has sent nothing yet still
      // has its first wait.
      if (stopping && stage_ == Stage::Reading && !received_.empty()) Answer(now_ms);
      break;
    case Stage::Sending:
      if ((ready & (POLLOUT | kEnded)) != 0) {
        Send(now_ms);
      } else if (due) {
        End();
      }
      break;
    case Stage::Closing:
      if ((ready & (POLLIN | kEnded)) != 0) Drain();
      if (stage_ == Stage::Closing && due) End();
      break;
    case Stage::Done:
      break;
  }
}

std::size_t PushConnection::ReadLimit() const {
  const std::size_t body_start = framing_.kind == Kind::Unknown ? 0 : framing_.body_start;
  return body_start + kMaxPushBody;
}

void PushConnection::Read(std::int64_t now_ms) {
  const std::size_t before = received_.size();
  for (int round = 0; round < kReadsPerTurn; ++round) {
    const std::size_t limit = ReadLimit();
    if (received_.size() >= limit) {
      cut_ = true;
      Answer(now_ms);
      return;
    }
    if (!client_.ReceiveNow(received_, limit - received_.size())) {
      if (client_.LastError() == net::kErrTimeout) break;  // nothing more for now
      // The client closed or reset: what has come is the request.
      if (received_.empty()) {
        ReadFailed(client_.LastError(), now_ms);
      } else {
        Answer(now_ms);
      }
      return;
    }
    framing_ = ScanRequest(received_, framing_);
    if (framing_.complete) {
      Answer(now_ms);
      return;
    }
  }
  if (received_.size() == before) return;
  PostUiCode(NotifyCode::PushSize,
             PushProgress{static_cast<std::int64_t>(received_.size()), false});
  const bool framed = framing_.kind == Kind::Length || framing_.kind == Kind::Chunked;
  deadline_ = now_ms + (framed                              ? kFramedPauseMs
                        : received_.size() < kLongPauseFrom ? kShortPauseMs
                                                            : kLongPauseMs);
}

void PushConnection::ReadFailed(int code, std::int64_t now_ms) {
  AddLine("Read Error: " + std::to_string(code));
  StartClosing(now_ms);
}

void PushConnection::Answer(std::int64_t now_ms) {
  // The reply goes first: the client is waiting for it, the window is not.
  const bool get = IsGetRequest(received_);
  reply_ = get ? GetReply() : PostReply(PostResponse.Get());
  unsent_ = reply_;
  const bool sent = client_.SendAvailable(unsent_);

  answered_size_ = static_cast<std::int64_t>(received_.size());
  std::string decoded = DecodeChunked(received_);
  received_ = std::string();  // its memory is not kept while the connection closes
  AddLine(ReceivedLine(decoded.size(), PushSummary(decoded)));
  if (cut_)
    AddLine("Body cut at " + std::to_string(kMaxPushBody) + " Bytes: the rest was not read");
  PostDebugLine("Received from: " + peer_ + " Length: " + std::to_string(decoded.size()));
  if (outlet_ != nullptr && !get) {
    const std::string device = PushField(decoded, "ID");
    const std::string key = PushField(decoded, "KEY");
    outlet_->Add(PushRecord{peer_address_, device, key, decoded});
  }
  answered_data_ = std::move(decoded);

  if (!sent) {
    End();
  } else if (unsent_.empty()) {
    StartClosing(now_ms);
  } else {
    stage_ = Stage::Sending;
    deadline_ = now_ms + kSendPauseMs;
  }
}

void PushConnection::Send(std::int64_t now_ms) {
  const std::size_t before = unsent_.size();
  if (!client_.SendAvailable(unsent_)) {
    End();
  } else if (unsent_.empty()) {
    StartClosing(now_ms);
  } else if (unsent_.size() < before) {
    deadline_ = now_ms + kSendPauseMs;
  }
}

void PushConnection::StartClosing(std::int64_t now_ms) {
  client_.ShutdownSending();
  stage_ = Stage::Closing;
  deadline_ = now_ms + kDrainMs;
}

void PushConnection::Drain() {
  if (!client_.DrainNow(drained_, kMaxDrained)) End();
}

void PushConnection::End() {
  client_.Close();
  stage_ = Stage::Done;
  AddLine("End... " + net::TimeStamp() + "\r\n");
  AddLine(listen_line_);
  if (answered_size_) {
    PostUiCode(NotifyCode::PushSize, PushProgress{*answered_size_, true});
    PostUiTextTaken(std::move(answered_data_), NotifyCode::PushLastData);
  }
  PostUiTextTaken(std::move(block_), NotifyCode::PushLogAdd);
}

void PushConnection::AddLine(std::string_view line) { block_.append("\r\n").append(line); }

}  // namespace komumikacna
