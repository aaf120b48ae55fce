/*
 * Runs one request over its own TCP connection and reports to the window through posted messages.
 * Execute sends the request, waits up to 5000 ms for the first bytes, then keeps receiving until
 * 500 ms of silence, a close or the size bound ends the loop. Each piece passes through take,
 * which counts it, decodes it if asked to and feeds the line builder, whose finished lines go out
 * once at the end.
 */
#include "komumikacna/http/http_get_worker.h"

#include <chrono>
#include <thread>

#include "komumikacna/http/chunked.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/clock.h"
#include "net/socket.h"

namespace komumikacna {

using enum NotifyCode;
namespace {

constexpr int kFirstUpdateMs = 200;
constexpr int kUpdateEveryMs = 500;
constexpr int kPauseAfterSendMs = 50;
constexpr int kFirstReplyMs = 5000;
constexpr int kSilenceEndsReplyMs = 500;
constexpr std::size_t kStreamWhileBelow = 1048576;

}  // namespace

TGetHTTPTH::TGetHTTPTH(std::string host, std::string port, std::string request,
                       std::size_t max_reply_bytes, bool decode_chunked)
    : host_(std::move(host)),
      port_(std::move(port)),
      request_(std::move(request)),
      max_reply_bytes_(max_reply_bytes),
      decode_chunked_(decode_chunked) {}

// Idle is posted here rather than at the end of Execute, so the busy code is answered however
// Execute is left.
TGetHTTPTH::~TGetHTTPTH() {
  PostUiCode(HttpGetIdle);
  PostDebugLine("Get thread stoped");
}

void TGetHTTPTH::Execute(std::stop_token) {
  PostUiCode(HttpGetBusy);
  std::int64_t update_deadline = net::TickMs() + kFirstUpdateMs;
  PostDebugLine("Get from: " + host_ + " " + port_);
  {
    net::TcpClient socket;
    if (!socket.Connect(host_, port_)) {
      const std::string failure = "Get connect failed with error code " +
                                  std::to_string(socket.LastError()) + " : " +
                                  socket.LastErrorText();
      PostDebugLine(failure);
      PostUiText(failure, DataAdd);
    } else {
      socket.SendAll(request_);
      PostDebugLine("Get Send status: " + std::to_string(socket.LastError()));
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseAfterSendMs));
      std::string piece;  // what the last receive took
      if (!socket.Receive(kFirstReplyMs, piece, max_reply_bytes_)) {
        if (socket.LastError() != net::kErrTimeout) {
          PostDebugLine("Recv error: " + std::to_string(socket.LastError()) +
                        socket.LastErrorText());
        }
      } else {
        text::LineStoreBuilder shown;
        ChunkedStream decoder;
        std::string decoded;
        // The reply while it is below kStreamWhileBelow, for the copies shown as it streams.
        std::string early;
        std::size_t total = 0;
        const auto take = [&] {
          total += piece.size();
          if (total < kStreamWhileBelow) {
            early += piece;
          } else if (!early.empty()) {
            // Swapping with a temporary frees the buffer, which clear() need not do; total never
            // falls, so early stays empty from here on.
            std::string().swap(early);
          }
          if (decode_chunked_) {
            decoded.clear();
            decoder.Add(piece, decoded);
            shown.Add(decoded);
          } else {
            shown.Add(piece);
          }
          piece.clear();
        };
        take();
        bool more = true;
        bool cut = false;
        while (more) {
          // One byte past the bound tells a reply that goes on from one that ends there.
          more = socket.Receive(kSilenceEndsReplyMs, piece, max_reply_bytes_ + 1 - total);
          // With a bound of 100 and 90 bytes taken, 11 are asked for: if 11 come, the piece is
          // trimmed to 10 and the reply counts as cut; if just 10 come and then nothing, it is
          // complete.
          if (total + piece.size() > max_reply_bytes_) {
            piece.resize(max_reply_bytes_ - total);
            more = false;
            cut = true;
          }
          take();
          PostUiCode(DataSize, ByteSize{static_cast<std::int64_t>(total)});
          // The first deadline runs from the start of Execute, so a slow connect makes a copy due
          // on the first loop pass; from 1048576 bytes on, the size alone is posted until the end.
          if (net::TickMs() > update_deadline) {
            update_deadline = net::TickMs() + kUpdateEveryMs;
            if (total < kStreamWhileBelow) PostUiText(early, DataSet);
          }
        }
        PostUiLines(shown.Finish(), DataSet);
        if (cut) {
          PostUiText("Reply cut after " + std::to_string(max_reply_bytes_) + " bytes", DataAdd);
        }
      }
    }
  }
  PostDebugLine("Get End");
}

}  // namespace komumikacna
