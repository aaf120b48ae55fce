// kovraf-sim: simulated I/O controllers on loopback addresses, for trying, demonstrating and
// testing the tool without hardware. Runs until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "sim/event_log.h"
#include "sim/service.h"
#include "sim/sim_options.h"

namespace {

constexpr auto kStopLimit = std::chrono::seconds(2);

// Each controller holds a few descriptors per protocol; a thousand need more than the
// usual soft limit of 1024.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::string ControllerLine(const sim::Controller& controller, const sim::SimOptions& options) {
  return controller.hostname + "  " + controller.mac + "  " + controller.model + " " +
         controller.firmware + "  at " + controller.address + "  http " + options.http_port +
         "  modbus " + options.modbus_port + "  snmp " + options.snmp_port + "  discovery " +
         std::string(komumikacna::kDiscoveryPort);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const sim::ParsedOptions parsed = sim::ParseSimOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kovraf-sim: %s\nTry 'kovraf-sim --help'.\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(sim::UsageText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("kovraf-sim %s\n", KOVRAF_VERSION);
    return 0;
  }

  // Only the main thread takes the stop signals; every thread started below inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  RaiseDescriptorLimit();
  sim::SetVerbose(parsed.options.verbose);

  sim::SimWorld world;
  world.options = parsed.options;
  world.controllers = sim::MakeControllers(world.options);

  std::vector<std::unique_ptr<sim::Service>> services;
  services.push_back(sim::MakeDiscoveryService(world));
  services.push_back(sim::MakeHttpService(world));
  services.push_back(sim::MakeModbusService(world));
  services.push_back(sim::MakeSnmpService(world));
  services.push_back(sim::MakeTrapService(world));
  services.push_back(sim::MakePushService(world));
  for (const auto& service : services) {
    if (const std::string failure = service->Open(); !failure.empty()) {
      std::fprintf(stderr, "kovraf-sim: %s\n", failure.c_str());
      return 1;
    }
  }

  for (const sim::Controller& controller : world.controllers) {
    sim::PrintLine(ControllerLine(controller, world.options));
  }
  const sim::SimOptions& options = world.options;
  sim::PrintLine(options.interval_s == 0
                     ? std::string("No traps or pushes (interval 0).")
                     : "Every " + std::to_string(options.interval_s) + " s: traps to " +
                           options.trap_to.host + ":" + options.trap_to.port + ", pushes to " +
                           options.push_to.host + ":" + options.push_to.port + ".");
  sim::PrintLine("Running " + std::to_string(world.controllers.size()) +
                 " controller(s). Ctrl+C stops.");

  std::atomic<std::size_t> running{services.size()};
  std::vector<std::jthread> threads;
  for (const auto& service : services) {
    threads.emplace_back([&service, &running](std::stop_token stop) {
      service->Run(stop);
      --running;
    });
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  for (std::jthread& thread : threads) thread.request_stop();
  // Every service notices the stop within about 100 ms; only a push still connecting to a
  // target that does not answer may take longer, and the process does not wait for it.
  const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  while (running > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sim::PrintLine("Stopped.");
  if (running > 0) std::_Exit(0);
  return 0;
}
