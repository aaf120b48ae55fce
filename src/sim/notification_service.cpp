// Traps and pushes: every interval each controller sends its data, from its own address.
// Traps and pushes run on threads of their own, so a slow push target never delays a trap.
#include <thread>

#include "net/socket.h"
#include "sim/event_log.h"
#include "sim/notifications.h"
#include "sim/service.h"

namespace sim {
namespace {

using net::TcpClient;
using net::UdpSocket;

// The first round comes soon after the start, so that a new user sees one at once.
constexpr auto kFirstRound = std::chrono::seconds(1);
// How long a push waits for the receiver's whole reply, as common embedded HTTP clients do.
constexpr auto kReplyLimit = std::chrono::seconds(5);

// Sleeps until `when`; false when a stop was requested first.
bool SleepUntil(Clock::time_point when, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    const auto left = when - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(left, std::chrono::milliseconds(kPollWaitMs)));
  }
  return false;
}

// Calls `round` for each controller once per interval until a stop is requested.
template <class Send>
void EveryInterval(SimWorld& world, const std::stop_token& stop, Send send) {
  if (world.options.interval_s == 0) return;
  Clock::time_point next = world.started + kFirstRound;
  while (SleepUntil(next, stop)) {
    for (Controller& controller : world.controllers) {
      if (stop.stop_requested()) return;
      send(controller, ReadLiveValues(controller, world.SinceStart()), stop);
    }
    next += std::chrono::seconds(world.options.interval_s);
    // A round that overran its interval is not made up for.
    if (next < Clock::now()) next = Clock::now();
  }
}

class TrapService : public Service {
 public:
  explicit TrapService(SimWorld& world) : world_(world) {}
  std::string Open() override { return {}; }

  void Run(std::stop_token stop) override {
    const SimOptions& options = world_.options;
    const std::string target = options.trap_to.host + ":" + options.trap_to.port;
    EveryInterval(
        world_, stop,
        [&](const Controller& controller, const LiveValues& values, const std::stop_token&) {
          UdpSocket socket;
          const bool sent = socket.Bind(controller.address, "0") &&
                            socket.SetDestination(options.trap_to.host, options.trap_to.port) &&
                            socket.SendTo(TrapV2c(controller, values, options.read_community)) &&
                            (!options.trap_v1 ||
                             socket.SendTo(TrapV1(controller, values, options.read_community)));
          EventLine(controller.address,
                    std::string(options.trap_v1 ? "traps v2c and v1" : "trap v2c") + " to " +
                        target + (sent ? "" : " failed: " + socket.LastErrorText()));
        });
  }

 private:
  SimWorld& world_;
};

class PushService : public Service {
 public:
  explicit PushService(SimWorld& world) : world_(world) {}
  std::string Open() override { return {}; }

  void Run(std::stop_token stop) override {
    EveryInterval(
        world_, stop,
        [this](const Controller& controller, const LiveValues& values,
               const std::stop_token& stop_push) { Push(controller, values, stop_push); });
  }

 private:
  // As firmware pushes: the request says its length, the sending side stays open, and the
  // reply (which has no length) ends when the receiver closes.
  void Push(const Controller& controller, const LiveValues& values, const std::stop_token& stop) {
    const SimOptions& options = world_.options;
    const std::string target = options.push_to.host + ":" + options.push_to.port;
    TcpClient client;
    if (!client.Bind(controller.address, "0") ||
        !client.Connect(options.push_to.host, options.push_to.port) ||
        !client.SendAll(PushRequest(controller, values, options.push_format, options.push_to))) {
      EventLine(controller.address, "push to " + target + " failed: " + client.LastErrorText());
      return;
    }
    const auto sent = Clock::now();
    std::string reply;
    while (!stop.stop_requested() && Clock::now() - sent < kReplyLimit &&
           (client.Receive(kPollWaitMs, reply) ||
            client.LastError() == net::kErrTimeout)) {
    }
    const bool ended = client.LastError() == net::kErrClosedByPeer;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    client.Close();
    const std::string status = reply.substr(0, reply.find_first_of("\r\n"));
    EventLine(controller.address, "push to " + target + ": " +
                                      (status.empty() ? "no reply" : status) +
                                      (ended ? ", reply in " : ", gave up after ") +
                                      std::to_string(took.count()) + " ms");
  }

  SimWorld& world_;
};

}  // namespace

std::unique_ptr<Service> MakeTrapService(SimWorld& world) {
  return std::make_unique<TrapService>(world);
}

std::unique_ptr<Service> MakePushService(SimWorld& world) {
  return std::make_unique<PushService>(world);
}

}  // namespace sim
