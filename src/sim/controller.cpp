#include "sim/controller.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace sim {
namespace {

struct ModelEntry {
  const char* model;
  const char* firmware;
};

constexpr std::array<ModelEntry, 3> kModels = {{
    {"SIM-IO8", "2.0.7"},
    {"SIM-IO16", "2.1.3"},
    {"SIM-TH2", "1.4.2"},
}};

// A slow swing of a few degrees, each controller a little out of step with the others.
constexpr double kMeanTemperature = 21.0;
constexpr double kSwing = 4.0;
constexpr double kSwingPeriodS = 600.0;
// The counter starts just below the 16-bit limit so that its high word soon shows.
constexpr std::uint32_t kCounterStart = 65530;

}  // namespace

LiveValues ReadLiveValues(const Controller& controller, Clock::duration since_start) {
  const double seconds = std::chrono::duration<double>(since_start).count();
  const double phase = 2 * std::numbers::pi * (seconds / kSwingPeriodS + controller.number / 7.0);
  LiveValues values;
  values.temperature = std::round((kMeanTemperature + kSwing * std::sin(phase)) * 10) / 10;
  values.counter = kCounterStart + static_cast<std::uint32_t>(controller.number) +
                   static_cast<std::uint32_t>(seconds * controller.number);
  values.uptime_centiseconds = static_cast<std::uint32_t>(seconds * 100);
  return values;
}

std::string TemperatureText(double temperature) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", temperature);
  return text;
}

std::int32_t TemperatureTenths(double temperature) {
  return static_cast<std::int32_t>(std::lround(temperature * 10));
}

std::deque<Controller> MakeControllers(const SimOptions& options) {
  std::deque<Controller> controllers;
  for (int i = 0; i < options.count; ++i) {
    Controller& controller = controllers.emplace_back();
    const int number = i + 1;
    const ModelEntry& entry = kModels[static_cast<std::size_t>(i) % kModels.size()];
    char text[64];
    controller.number = number;
    controller.address = AddressText(options.first_address + static_cast<std::uint32_t>(i));
    std::snprintf(text, sizeof text, "iosim-%04d", number);
    controller.hostname = text;
    // A locally administered MAC (second bit of the first octet set): never a real maker's.
    std::snprintf(text, sizeof text, "02:6B:76:%02X:%02X:%02X", (number >> 16) & 0xFF,
                  (number >> 8) & 0xFF, number & 0xFF);
    controller.mac = text;
    controller.model = entry.model;
    controller.firmware = entry.firmware;
    std::snprintf(text, sizeof text, "key-%06X", number);
    controller.push_key = text;
  }
  return controllers;
}

}  // namespace sim
