// The host's IPv4 addresses as one text, for the log line, discovery and the push server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace net {

// Addresses of the interfaces that are up, loopback left out, in the system's order;
// nullopt when the interface list cannot be read. IPv6 entries may be included: they
// are filtered out by LocalAddresses.
using InterfaceLister = std::function<std::optional<std::vector<std::string>>()>;

// Each IPv4 address followed by ","; "," when there is none; "0.0.0.0," when the list
// cannot be read.
std::string LocalAddresses();

// Replaces the interface lister (tests); an empty function restores the system's.
void SetInterfaceLister(InterfaceLister lister);

}  // namespace net
