// Running part of a test inside a network namespace of its own, so that whatever it sends can
// reach nothing but what the test set up there.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace testing_support {

// Runs `body` on a thread of its own that first moves into a fresh network namespace (the rest
// of the process stays where it is) and there runs the ip tool with each of `ip_commands`;
// threads that `body` starts share the namespace. Returns "" when `body` ran, else why the
// namespace could not be made, for the caller to skip with.
inline std::string RunInPrivateNetwork(const std::vector<std::vector<std::string>>& ip_commands,
                                       const std::function<void()>& body) {
  if (geteuid() != 0) return "making a network namespace needs root";
  const char* ip_tool = access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
  std::string failure;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return;
    }
    for (std::vector<std::string> arguments : ip_commands) {
      arguments.insert(arguments.begin(), "ip");
      const ProgramResult result = RunProgram(ip_tool, arguments, {}, std::chrono::seconds(10));
      if (result.exit_code != 0) {
        failure = "ip " + arguments[1] + " failed: " + result.output;
        return;
      }
    }
    body();
  }).join();
  return failure;
}

}  // namespace testing_support
