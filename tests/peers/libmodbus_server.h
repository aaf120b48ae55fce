// A real Modbus TCP server for tests, built on libmodbus: it listens on 127.0.0.1 at a port
// the system picks and serves one connection at a time in its own thread.
#pragma once

#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class LibmodbusServer {
 public:
  // Coils and holding registers are mapped at first .. first + registers.size() - 1, the
  // registers holding the given values; any other address answers exception 2.
  LibmodbusServer(int first, const std::vector<std::uint16_t>& registers) {
    context_ = modbus_new_tcp("127.0.0.1", 0);
    if (context_ == nullptr) throw std::runtime_error("modbus_new_tcp failed");
    const auto start = static_cast<unsigned>(first);
    const auto count = static_cast<unsigned>(registers.size());
    mapping_ = modbus_mapping_new_start_address(start, count, 0, 0, start, count, 0, 0);
    if (mapping_ == nullptr) throw std::runtime_error("modbus_mapping_new_start_address failed");
    std::copy(registers.begin(), registers.end(), mapping_->tab_registers);
    first_ = first;
    listen_fd_ = modbus_tcp_listen(context_, 1);
    if (listen_fd_ < 0) throw std::runtime_error("modbus_tcp_listen failed");
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }

  LibmodbusServer(const LibmodbusServer&) = delete;
  LibmodbusServer& operator=(const LibmodbusServer&) = delete;

  ~LibmodbusServer() {
    Stop();
    modbus_mapping_free(mapping_);
    modbus_free(context_);
  }

  int Port() const { return port_; }

  // Stops serving and closes the port, so a connection to it is refused from then on.
  void Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
  }

  // Every request as it arrived, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

  std::uint16_t Register(int address) const {
    std::lock_guard guard(lock_);
    return mapping_->tab_registers[address - first_];
  }

  bool Coil(int address) const {
    std::lock_guard guard(lock_);
    return mapping_->tab_bits[address - first_] != 0;
  }

 private:
  static constexpr int kPollMs = 20;
  static constexpr auto kLongestLife = std::chrono::minutes(2);

  static bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, kPollMs) > 0;
  }

  void Serve(const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestLife;
    int client = -1;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      if (client < 0) {
        if (Readable(listen_fd_)) client = modbus_tcp_accept(context_, &listen_fd_);
        continue;
      }
      if (!Readable(client)) continue;
      std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
      const int length = modbus_receive(context_, request);
      if (length > 0) {
        std::lock_guard guard(lock_);
        requests_.emplace_back(reinterpret_cast<const char*>(request),
                               static_cast<std::size_t>(length));
        modbus_reply(context_, request, length, mapping_);
      } else if (length < 0) {  // closed by the client, or a broken request
        modbus_close(context_);
        client = -1;
      }
    }
    if (client >= 0) modbus_close(context_);
    close(listen_fd_);
  }

  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int first_ = 0;
  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::jthread thread_;
};

}  // namespace testing_support
