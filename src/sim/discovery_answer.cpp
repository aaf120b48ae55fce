/*
 * Recognises discovery requests and builds the replies from a controller's fields, keeping no
 * state between calls.
 */
#include "sim/discovery_answer.h"

#include "komumikacna/discovery/discovery.h"

namespace sim {

bool IsDiscoveryRequest(std::string_view datagram) {
  // Equality, not a prefix test: a request with extra bytes appended is rejected.
  return datagram == komumikacna::kDiscoveryRequest;
}

std::string WebAddress(const Controller& controller, std::string_view http_port) {
  std::string address = "http://" + controller.address;
  if (http_port != "80") address += ":" + std::string(http_port);
  return address;
}

std::string DiscoveryReply(const Controller& controller, std::string_view http_port) {
  return controller.hostname + "\r\n" + controller.mac + "\r\n" +
         WebAddress(controller, http_port) + "\r\n";
}

}  // namespace sim
