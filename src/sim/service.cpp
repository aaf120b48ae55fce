/*
 * Words the reason a service gives when it cannot bind its address, so that failures read alike
 * across protocols.
 */
#include "sim/service.h"

#include "net/socket.h"

namespace sim {

std::string BindFailure(std::string_view what, std::string_view address, std::string_view port,
                        int code, std::string_view text) {
  std::string line = std::string(what) + " at " + std::string(address) + ":" + std::string(port) +
                     ": error " + std::to_string(code) + " : " + std::string(text);
  // Only a permission error gets the hint; for others, such as a port in use, it would mislead.
  if (code == net::kErrPermissionDenied) {
    line += "\nPorts below 1024 need root or the capability CAP_NET_BIND_SERVICE; "
            "see --help for high ports.";
  }
  return line;
}

}  // namespace sim
