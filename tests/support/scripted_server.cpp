/*
 * One background thread plays the script to a single client, and joining it hands the recorded
 * request to the test without a lock.
 */
#include "scripted_server.h"

#include <stdexcept>

namespace testing_support {

ScriptedTcpServer::ScriptedTcpServer(std::vector<ReplyPiece> script,
                                     std::chrono::milliseconds hold_open) {
  if (!listener_.Bind("127.0.0.1", "0") || !listener_.Listen()) {
    throw std::runtime_error("test server cannot listen: " + listener_.LastErrorText());
  }
  // Binding to port 0 let the system choose; the number is stored before the thread starts.
  port_ = listener_.LocalPort();
  thread_ = std::thread([this, s = std::move(script), hold_open]() mutable {
    Serve(std::move(s), hold_open);
  });
}

ScriptedTcpServer::~ScriptedTcpServer() {
  if (thread_.joinable()) thread_.join();
}

std::string ScriptedTcpServer::Request() {
  // Waits out the whole script and the hold; a second call skips the join.
  if (thread_.joinable()) thread_.join();
  return request_;
}

void ScriptedTcpServer::Serve(std::vector<ReplyPiece> script, std::chrono::milliseconds hold_open) {
  // If no client comes within 10 s, the request stays empty and joins can return.
  if (!listener_.WaitForConnection(10000)) return;
  net::TcpClient connection = listener_.Accept();
  // The client sends its request at once; take what arrives within a short wait.
  if (connection.Receive(2000, request_)) {
    // A 30 ms silence counts as the request's end.
    while (connection.Receive(30, request_)) {
    }
  }
  for (const ReplyPiece& piece : script) {
    std::this_thread::sleep_for(piece.delay);
    if (!connection.SendAll(piece.bytes)) return;
  }
  std::this_thread::sleep_for(hold_open);
  connection.Close();
}

}  // namespace testing_support
