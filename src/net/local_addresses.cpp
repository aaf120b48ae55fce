/*
 * Joins the host's IPv4 addresses into one comma-terminated text, taken from the system or from a
 * replacement lister. The lister is shared state under a mutex. LocalAddresses copies it under the
 * lock and calls the copy outside, so a slow lister does not hold up SetInterfaceLister.
 */
#include "net/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>

namespace net {
namespace {

std::optional<std::vector<std::string>> SystemInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<std::string> addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the null test must come before the family
    // is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    sockaddr_in address{};
    std::memcpy(&address, entry->ifa_addr, sizeof address);
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) {
      addresses.emplace_back(text);
    }
  }
  freeifaddrs(list);
  return addresses;
}

std::mutex g_lister_lock;
InterfaceLister g_lister;

}  // namespace

void SetInterfaceLister(InterfaceLister lister) {
  std::lock_guard guard(g_lister_lock);
  g_lister = std::move(lister);
}

std::string LocalAddresses() {
  InterfaceLister lister;
  {
    std::lock_guard guard(g_lister_lock);
    lister = g_lister;
  }
  const auto addresses = lister ? lister() : SystemInterfaces();
  if (!addresses) return "0.0.0.0,";
  std::string out;
  for (const std::string& address : *addresses) {
    // A colon occurs only in IPv6 text; two IPv4 entries with an IPv6 one between them leave two
    // addresses, each with its comma.
    if (address.find(':') != std::string::npos) continue;
    out += address;
    out += ',';
  }
  return out.empty() ? "," : out;
}

}  // namespace net
