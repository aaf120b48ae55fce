// The controllers' web servers: every listener and every open connection in one poll.
#include <list>
#include <string>

#include "net/poll_set.h"
#include "net/socket.h"
#include "sim/event_log.h"
#include "sim/http_answer.h"
#include "sim/service.h"

namespace sim {
namespace {

using net::TcpClient;
using net::TcpListener;

// A client that neither finishes its request nor closes is dropped after this long.
constexpr auto kRequestLimit = std::chrono::seconds(10);
// A request that reaches this size is answered as it stands, even without an empty line.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// Kept in a list, so erasing one connection leaves iterators to the others valid.
struct Connection {
  std::size_t controller;
  TcpClient socket;
  std::string received;
  Clock::time_point deadline;
};

class HttpService : public Service {
 public:
  explicit HttpService(SimWorld& world) : world_(world) {
    site_.user = world.options.user;
    site_.password = world.options.password;
    site_.chunked = world.options.chunked;
    site_.started_at = world.started_wall;
  }

  // Fills listeners_ in the order of the controllers, so an index means the same controller in
  // both. Stops at the first failure and returns its text; an empty string means success.
  std::string Open() override {
    const std::string& port = world_.options.http_port;
    for (const Controller& controller : world_.controllers) {
      auto& listener = listeners_.emplace_back();
      if (!listener.Bind(controller.address, port) || !listener.Listen()) {
        return BindFailure("HTTP", controller.address, port, listener.LastError(),
                           listener.LastErrorText());
      }
    }
    return {};
  }

  void Run(std::stop_token stop) override {
    net::PollSet polls;
    while (!stop.stop_requested()) {
      // Connections come and go between rounds, so the descriptors are collected anew each time.
      polls.Clear();
      for (const auto& listener : listeners_) polls.Add(listener.Descriptor());
      for (const Connection& connection : connections_) polls.Add(connection.socket.Descriptor());
      // The positions of the connections follow those of the listeners, in list order.
      std::vector<bool> ready(listeners_.size() + connections_.size(), false);
      for (const std::size_t index : polls.Wait(kPollWaitMs)) ready[index] = true;

      std::size_t index = listeners_.size();
      // index advances for every connection, removed or not, because ready describes the list as
      // it was before the wait. With 3 listeners the first connection is at 3. One past its
      // deadline is served even when nothing arrived, which ends it.
      for (auto it = connections_.begin(); it != connections_.end(); ++index) {
        it = ready[index] || Clock::now() > it->deadline ? Serve(it) : std::next(it);
      }
      // Accepting comes last: new connections have no entry in ready, so adding them before the
      // loop above would make it read past the end.
      for (std::size_t i = 0; i < listeners_.size(); ++i) {
        if (ready[i]) Accept(i);
      }
    }
  }

 private:
  void Accept(std::size_t controller) {
    TcpClient client = listeners_[controller].Accept();
    if (!client.IsOpen()) return;
    connections_.push_back({controller, std::move(client), {}, Clock::now() + kRequestLimit});
  }

  // Reads what arrived; answers once the request is whole. Returns the next connection.
  std::list<Connection>::iterator Serve(std::list<Connection>::iterator it) {
    Connection& connection = *it;
    const bool open = connection.socket.Receive(0, connection.received);
    const bool whole =
        HttpRequestComplete(connection.received) || connection.received.size() >= kMaxRequestBytes;
    if (open && !whole && Clock::now() <= connection.deadline) return std::next(it);
    const Controller& controller = world_.controllers[connection.controller];
    // A connection that closed or ran out of time before its request was whole gets no reply; a
    // whole request is answered even when open is false.
    if (whole) {
      const HttpAnswer answer =
          AnswerHttp(connection.received, controller, site_, world_.SinceStart());
      connection.socket.SendAll(answer.reply);
      EventLine(controller.address, "HTTP " + answer.event + " to " +
                                        connection.socket.PeerAddress() + ":" +
                                        std::to_string(connection.socket.PeerPort()));
    }
    // Reached with or without a reply: a connection carries at most one request, as the
    // Connection: close header announces.
    connection.socket.CloseGracefully();
    return connections_.erase(it);
  }

  SimWorld& world_;
  HttpSite site_;
  std::deque<TcpListener> listeners_;
  std::list<Connection> connections_;
};

}  // namespace

std::unique_ptr<Service> MakeHttpService(SimWorld& world) {
  return std::make_unique<HttpService>(world);
}

}  // namespace sim
