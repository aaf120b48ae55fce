// The discovery exchange as a controller sees it: which datagram asks, and what it answers.
#pragma once

#include <string>
#include <string_view>

#include "sim/controller.h"

namespace sim {

bool IsDiscoveryRequest(std::string_view datagram);

// Hostname, MAC and web address, one per line: the layout the tool's discovery parses.
std::string DiscoveryReply(const Controller& controller, std::string_view http_port);

// The controller's web address: "http://" host, with ":" port unless it is 80.
std::string WebAddress(const Controller& controller, std::string_view http_port);

}  // namespace sim
