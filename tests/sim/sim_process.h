// The simulator as a child process for tests, and a network namespace of the test's own.
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace testing_support {

class SimProcess : public ChildProcess {
 public:
  explicit SimProcess(std::vector<std::string> arguments)
      : ChildProcess(KOVRAF_SIM_PATH, std::move(arguments)) {}
};

// Moves the calling process into a network namespace of its own with only its loopback
// device, up. False (and nothing changed) where that is not permitted.
inline bool IsolateNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP),
                   ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  return up;
}

}  // namespace testing_support
