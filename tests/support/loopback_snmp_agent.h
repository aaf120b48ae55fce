// A tiny SNMP agent on 127.0.0.1 for tests: it records every datagram it receives and
// answers each with whatever its responder returns (or nothing).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace testing_support {

class LoopbackSnmpAgent {
 public:
  using Responder = std::function<std::optional<std::string>(const std::string& request)>;

  explicit LoopbackSnmpAgent(Responder responder) : responder_(std::move(responder)) {
    socket_.Bind("127.0.0.1", "0");
    port_ = std::to_string(socket_.LocalPort());
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }

  const std::string& Port() const { return port_; }

  std::vector<std::string> Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  void Serve(const std::stop_token& stop) {
    std::string datagram;
    while (!stop.stop_requested()) {
      if (!socket_.ReceiveDatagram(50, datagram)) continue;
      {
        std::lock_guard guard(lock_);
        requests_.push_back(datagram);
      }
      if (const auto reply = responder_(datagram)) {
        socket_.SetDestination(socket_.SenderAddress(), std::to_string(socket_.SenderPort()));
        socket_.SendTo(*reply);
      }
    }
  }

  Responder responder_;
  net::UdpSocket socket_;
  std::string port_;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::jthread thread_;  // last: stops and joins before the rest goes
};

}  // namespace testing_support
