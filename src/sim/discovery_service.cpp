// Discovery: each controller answers at its own address, and all of them answer a request
// to the loopback broadcast address. A socket bound to that broadcast address receives what
// is sent to it without holding the port on any other address, so the tool's discovery can
// still bind port 30303 on each of its own addresses.
#include <string>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "net/poll_set.h"
#include "net/socket.h"
#include "sim/discovery_answer.h"
#include "sim/event_log.h"
#include "sim/service.h"

namespace sim {
namespace {

constexpr const char* kLoopbackBroadcast = "127.255.255.255";

class DiscoveryService : public Service {
 public:
  explicit DiscoveryService(SimWorld& world) : world_(world) {}

  std::string Open() override {
    const std::string port(komumikacna::kDiscoveryPort);
    for (const Controller& controller : world_.controllers) {
      net::UdpSocket& socket = sockets_.emplace_back();
      if (!socket.Bind(controller.address, port)) {
        return BindFailure("discovery", controller.address, port, socket.LastError(),
                           socket.LastErrorText());
      }
      replies_.push_back(DiscoveryReply(controller, world_.options.http_port));
    }
    if (!broadcast_.Bind(kLoopbackBroadcast, port)) {
      PrintLine("Note: discovery at " + std::string(kLoopbackBroadcast) + ":" + port +
                " is not served (" + broadcast_.LastErrorText() +
                "); each controller still answers at its own address.");
      broadcast_.Close();
    }
    return {};
  }

  void Run(std::stop_token stop) override {
    net::PollSet polls;
    for (const auto& socket : sockets_) polls.Add(socket.Descriptor());
    if (broadcast_.IsOpen()) polls.Add(broadcast_.Descriptor());
    std::string datagram;
    while (!stop.stop_requested()) {
      for (const std::size_t index : polls.Wait(kPollWaitMs)) {
        const bool to_all = index == sockets_.size();
        auto& socket = to_all ? broadcast_ : sockets_[index];
        while (socket.ReceiveDatagram(0, datagram)) {
          if (!IsDiscoveryRequest(datagram)) continue;
          const std::string sender = socket.SenderAddress();
          const std::string sender_port = std::to_string(socket.SenderPort());
          if (to_all) {
            for (std::size_t i = 0; i < sockets_.size(); ++i) Answer(i, sender, sender_port);
          } else {
            Answer(index, sender, sender_port);
          }
        }
      }
    }
  }

 private:
  // The reply goes from the controller's own socket, so its sender is the controller.
  void Answer(std::size_t index, const std::string& host, const std::string& port) {
    auto& socket = sockets_[index];
    if (socket.SetDestination(host, port)) socket.SendTo(replies_[index]);
    EventLine(world_.controllers[index].address,
              "discovery reply to " + host + ":" + port +
                  (socket.LastError() == 0 ? "" : " failed: " + socket.LastErrorText()));
  }

  SimWorld& world_;
  std::deque<net::UdpSocket> sockets_;
  std::vector<std::string> replies_;
  net::UdpSocket broadcast_;
};

}  // namespace

std::unique_ptr<Service> MakeDiscoveryService(SimWorld& world) {
  return std::make_unique<DiscoveryService>(world);
}

}  // namespace sim
