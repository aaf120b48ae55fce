// One protocol of every controller, served from one thread.
#pragma once

#include <ctime>
#include <deque>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/sim_options.h"

namespace sim {

// What every service reads: the options, the controllers and when the simulator started.
struct SimWorld {
  SimOptions options;
  std::deque<Controller> controllers;
  Clock::time_point started = Clock::now();
  std::time_t started_wall = std::time(nullptr);

  Clock::duration SinceStart() const { return Clock::now() - started; }
};

class Service {
 public:
  virtual ~Service() = default;
  // Binds what the service listens on; the reason when it cannot, empty when it can.
  virtual std::string Open() = 0;
  // Serves until a stop is requested; a stop is noticed within about 100 ms.
  virtual void Run(std::stop_token stop) = 0;
};

// Waits between polls; bounds how long a stop request takes.
inline constexpr int kPollWaitMs = 100;

std::unique_ptr<Service> MakeDiscoveryService(SimWorld& world);
std::unique_ptr<Service> MakeHttpService(SimWorld& world);
std::unique_ptr<Service> MakeModbusService(SimWorld& world);
std::unique_ptr<Service> MakeSnmpService(SimWorld& world);
std::unique_ptr<Service> MakeTrapService(SimWorld& world);
std::unique_ptr<Service> MakePushService(SimWorld& world);

// "where: error text", with the hint for a refused low port.
std::string BindFailure(std::string_view what, std::string_view address, std::string_view port,
                        int code, std::string_view text);

}  // namespace sim
