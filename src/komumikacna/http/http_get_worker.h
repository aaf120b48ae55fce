// TGetHTTPTH: sends one request from the Data page and streams the reply to the window. The
// reply is split into lines as it arrives, so that it is shown as soon as its last byte is in.
#pragma once

#include <cstddef>
#include <stop_token>
#include <string>

namespace komumikacna {

// The largest reply a request takes; the rest is left unread and the memo says so.
inline constexpr std::size_t kMaxDataReplyBytes = std::size_t{1} << 30;

class TGetHTTPTH {
 public:
  // With `decode_chunked` the reply is shown with its chunked body decoded.
  TGetHTTPTH(std::string host, std::string port, std::string request,
             std::size_t max_reply_bytes = kMaxDataReplyBytes, bool decode_chunked = false);
  ~TGetHTTPTH();
  TGetHTTPTH(const TGetHTTPTH&) = delete;
  TGetHTTPTH& operator=(const TGetHTTPTH&) = delete;

  // Nothing stops a request early: it ends when the controller stops sending or closes, or
  // when the reply reaches max_reply_bytes.
  void Execute(std::stop_token stop);

 private:
  std::string host_;
  std::string port_;
  std::string request_;
  std::size_t max_reply_bytes_;
  bool decode_chunked_;
};

}  // namespace komumikacna
