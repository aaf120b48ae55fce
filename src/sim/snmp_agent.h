// A controller's SNMP v2c agent without sockets: a request datagram in, the reply out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/controller.h"

namespace sim {

// Error statuses of a Response-PDU that this agent gives.
inline constexpr std::int32_t kNoError = 0;
inline constexpr std::int32_t kGenErr = 5;
inline constexpr std::int32_t kNoAccess = 6;
inline constexpr std::int32_t kWrongType = 7;
inline constexpr std::int32_t kWrongLength = 8;
inline constexpr std::int32_t kWrongValue = 10;
inline constexpr std::int32_t kNotWritable = 17;

// The controller's enterprise subtree; its objects sit under it.
inline constexpr std::string_view kEnterpriseOid = "1.3.6.1.4.1.38783";

struct SnmpCommunities {
  std::string read;
  std::string write;
};

class SnmpAgent {
 public:
  SnmpAgent(Controller& controller, const SnmpCommunities& communities);

  struct Answer {
    std::string reply;  // empty: nothing is sent (not SNMP v2c, or an unknown community)
    std::string event;
  };
  // Get, GetNext, GetBulk and Set of the system group and the device objects.
  Answer Handle(std::string_view datagram, Clock::duration since_start);

 private:
  Controller& controller_;
  const SnmpCommunities& communities_;
  std::string contact_;
  std::string name_;
  std::string location_;
};

}  // namespace sim
