// A real Modbus TCP server for tests, built on libmodbus, that serves many connections at
// once (one thread, poll()), can answer each request late, and counts how many connections
// were open at the same time.
#pragma once

#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support {

// Serves holding registers on loopback to many clients from a single background thread. The
// constructor finishes all setup, listening included, before it starts that thread, so the port is
// known and clients can connect once construction ends. The thread polls the listening socket
// together with the clients and points the one libmodbus context at whichever socket is ready, so
// requests are handled strictly one after another. Destruction stops and joins the thread before
// it frees the context and mapping that the thread uses.
class LibmodbusManyServer {
 public:
  // Holding registers at first .. first + registers.size() - 1; each reply waits `delay`.
  LibmodbusManyServer(int first, const std::vector<std::uint16_t>& registers,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : delay_(delay) {
    context_ = modbus_new_tcp("127.0.0.1", 0);
    if (context_ == nullptr) throw std::runtime_error("modbus_new_tcp failed");
    const auto start = static_cast<unsigned>(first);
    const auto count = static_cast<unsigned>(registers.size());
    mapping_ = modbus_mapping_new_start_address(0, 0, 0, 0, start, count, 0, 0);
    if (mapping_ == nullptr) throw std::runtime_error("modbus_mapping_new_start_address failed");
    std::copy(registers.begin(), registers.end(), mapping_->tab_registers);
    listen_fd_ = modbus_tcp_listen(context_, 256);
    if (listen_fd_ < 0) throw std::runtime_error("modbus_tcp_listen failed");
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
  }
  LibmodbusManyServer(const LibmodbusManyServer&) = delete;
  LibmodbusManyServer& operator=(const LibmodbusManyServer&) = delete;
  ~LibmodbusManyServer() {
    thread_.request_stop();
    thread_.join();
    modbus_mapping_free(mapping_);
    modbus_free(context_);
  }

  int Port() const { return port_; }
  int PeakConnections() const { return peak_; }

 private:
  static constexpr auto kLongestLife = std::chrono::minutes(2);

  void Serve(const std::stop_token& stop) {
    const auto deadline = std::chrono::steady_clock::now() + kLongestLife;
    // Entry 0 stays the listening socket for the whole run; clients follow from index 1.
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      // Walks backwards so that erasing entry i moves only entries already handled.
      for (std::size_t i = fds.size(); i-- > 1;) {
        if (fds[i].revents == 0) continue;
        modbus_set_socket(context_, fds[i].fd);
        std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        const int length = modbus_receive(context_, request);
        if (length > 0) {
          // The sleep holds the only serving thread: with a 50 ms delay and two requests ready,
          // the second reply leaves after about 100 ms.
          if (delay_.count() > 0) std::this_thread::sleep_for(delay_);  // a slow device
          modbus_reply(context_, request, length, mapping_);
        } else if (length < 0) {
          close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      // One client is accepted per round; others stay queued and make the next poll return at
      // once. It comes after the client loop, so a new entry is polled before it is read.
      if ((fds[0].revents & POLLIN) != 0) {
        const int client = accept(listen_fd_, nullptr, nullptr);
        if (client >= 0) fds.push_back({client, POLLIN, 0});
      }
      peak_ = std::max(peak_.load(), static_cast<int>(fds.size()) - 1);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
    close(listen_fd_);
  }

  std::chrono::milliseconds delay_;
  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> peak_{0};
  std::jthread thread_;
};

}  // namespace testing_support
