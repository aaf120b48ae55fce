// One simulated controller: who it is, where it listens, and the live values it reports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "sim/sim_options.h"

namespace sim {

using Clock = std::chrono::steady_clock;

inline constexpr int kOutputCount = 8;

struct Controller {
  int number = 0;  // 1, 2, ...
  std::string address;
  std::string hostname;
  std::string mac;  // also its serial
  std::string model;
  std::string firmware;
  std::string push_key;
  // Output i is bit i; Modbus coils and SNMP objects both switch them, status.xml shows them.
  std::atomic<std::uint8_t> outputs{0};
};

// The values every controller derives from the time since the simulator started, so that
// every protocol reports the same reading at the same moment.
struct LiveValues {
  double temperature = 0;  // degrees Celsius, one decimal
  std::uint32_t counter = 0;
  std::uint32_t uptime_centiseconds = 0;
};

LiveValues ReadLiveValues(const Controller& controller, Clock::duration since_start);

// "21.4": the temperature as the web pages and pushes write it.
std::string TemperatureText(double temperature);
// 214: the temperature in tenths of a degree, as SNMP carries it.
std::int32_t TemperatureTenths(double temperature);

// Controllers numbered from 1 at consecutive addresses, models and firmware in turn.
std::deque<Controller> MakeControllers(const SimOptions& options);

}  // namespace sim
