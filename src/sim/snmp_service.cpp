// The controllers' SNMP agents: one UDP socket per controller, all in one poll.
#include <string>

#include "net/poll_set.h"
#include "net/socket.h"
#include "sim/event_log.h"
#include "sim/service.h"
#include "sim/snmp_agent.h"

namespace sim {
namespace {

// Runs all agents in one loop. Position i means the same controller in world_.controllers,
// sockets_, agents_ and the poll set, so all four must be filled in the same order. Open has to
// succeed before Run.
class SnmpService : public Service {
 public:
  explicit SnmpService(SimWorld& world)
      : world_(world), communities_{world.options.read_community, world.options.write_community} {}

  // Returns an empty string on success. The first address that cannot be bound ends the loop with
  // its failure text.
  std::string Open() override {
    const std::string& port = world_.options.snmp_port;
    for (Controller& controller : world_.controllers) {
      auto& socket = sockets_.emplace_back();
      if (!socket.Bind(controller.address, port)) {
        return BindFailure("SNMP", controller.address, port, socket.LastError(),
                           socket.LastErrorText());
      }
      agents_.emplace_back(controller, communities_);
    }
    return {};
  }

  void Run(std::stop_token stop) override {
    net::PollSet polls;
    for (const auto& socket : sockets_) polls.Add(socket.Descriptor());
    std::string datagram;
    // The stop request is noticed between waits, so each wait is bounded by kPollWaitMs.
    while (!stop.stop_requested()) {
      for (const std::size_t index : polls.Wait(kPollWaitMs)) {
        auto& socket = sockets_[index];
        // Drains the socket, so one wake-up handles every datagram already queued.
        while (socket.ReceiveDatagram(0, datagram)) {
          const std::string sender =
              socket.SenderAddress() + ":" + std::to_string(socket.SenderPort());
          const SnmpAgent::Answer answer = agents_[index].Handle(datagram, world_.SinceStart());
          if (!answer.reply.empty() &&
              socket.SetDestination(socket.SenderAddress(), std::to_string(socket.SenderPort()))) {
            socket.SendTo(answer.reply);
          }
          // Dropped requests are logged too, although nothing is sent for them.
          EventLine(world_.controllers[index].address, answer.event + " from " + sender);
        }
      }
    }
  }

 private:
  SimWorld& world_;
  // The agents keep references to this member, so it is declared before them and destroyed after
  // them.
  SnmpCommunities communities_;
  std::deque<net::UdpSocket> sockets_;
  std::deque<SnmpAgent> agents_;
};

}  // namespace

std::unique_ptr<Service> MakeSnmpService(SimWorld& world) {
  return std::make_unique<SnmpService>(world);
}

}  // namespace sim
