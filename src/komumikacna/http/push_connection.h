// One connection of the push server, advanced by the server's wait loop and never waiting
// itself: it reads the request until its framing ends it (or, without framing, a pause or
// the client's close), answers it, closes in order, and posts its lines to the server log as
// one block, so that the blocks of connections served at the same time never interleave. A
// push it answered also goes to the server's outlet, as a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/http/request_framing.h"
#include "net/socket.h"

namespace komumikacna {

// A body is read up to this size; the rest is not taken, and the log says so.
inline constexpr std::size_t kMaxPushBody = std::size_t{64} << 20;

class PushConnection {
 public:
  // Takes an accepted, non-blocking connection; `listen_line` closes its block. `outlet`, when
  // there is one, outlives the connection.
  PushConnection(net::TcpClient client, std::string listen_line, std::int64_t now_ms,
                 EventSink* outlet = nullptr);
  PushConnection(const PushConnection&) = delete;
  PushConnection& operator=(const PushConnection&) = delete;

  int Descriptor() const { return client_.Descriptor(); }
  // What to wait for (POLLIN or POLLOUT) and until when (TickMs); Advance is due then anyway.
  short Events() const;
  std::int64_t Deadline() const { return deadline_; }
  // Goes as far as it can without waiting, given what the wait reported (`ready`, poll's
  // revents) and whether the server is stopping.
  void Advance(short ready, std::int64_t now_ms, bool stopping);
  bool Done() const { return stage_ == Stage::Done; }

 private:
  enum class Stage { Reading, Sending, Closing, Done };

  void Read(std::int64_t now_ms);
  std::size_t ReadLimit() const;
  void ReadFailed(int code, std::int64_t now_ms);
  void Answer(std::int64_t now_ms);
  void Send(std::int64_t now_ms);
  void StartClosing(std::int64_t now_ms);
  void Drain();
  void End();
  void AddLine(std::string_view line);

  net::TcpClient client_;
  EventSink* outlet_;
  std::string peer_address_;
  std::string peer_;  // address:port
  std::string listen_line_;
  std::string block_;
  std::string received_;
  // What the request showed once answered, posted with its block when the connection ends,
  // so that the last data shown always belongs to the last block in the log.
  std::optional<std::int64_t> answered_size_;
  std::string answered_data_;
  RequestFraming framing_;
  bool cut_ = false;
  std::string reply_;
  std::string_view unsent_;
  std::size_t drained_ = 0;
  Stage stage_ = Stage::Reading;
  std::int64_t deadline_;
};

}  // namespace komumikacna
