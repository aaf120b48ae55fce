// A loopback TCP peer for tests: accepts one connection, reads the request, then plays a
// script of replies with pauses, and closes (or stays silent).
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace testing_support {

struct ReplyPiece {
  std::chrono::milliseconds delay;  // before sending this piece
  std::string bytes;
};

class ScriptedTcpServer {
 public:
  // `hold_open`: how long to keep the connection after the last piece before closing.
  explicit ScriptedTcpServer(std::vector<ReplyPiece> script,
                             std::chrono::milliseconds hold_open = std::chrono::milliseconds(0));
  ~ScriptedTcpServer();
  std::string Port() const { return std::to_string(port_); }
  // The bytes the client sent before the first reply piece went out (after the server
  // waited briefly for them).
  std::string Request();

 private:
  void Serve(std::vector<ReplyPiece> script, std::chrono::milliseconds hold_open);
  net::TcpListener listener_;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

}  // namespace testing_support
