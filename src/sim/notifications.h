// What a controller sends of its own accord: SNMP traps and HTTP pushes of its data.
#pragma once

#include <string>

#include "sim/controller.h"
#include "sim/sim_options.h"

namespace sim {

// The notification every trap carries: the controller's periodic status.
inline constexpr const char* kStatusTrapOid = "1.3.6.1.4.1.38783.0.1";

// SNMPv2-Trap: sysUpTime.0, snmpTrapOID.0, then model, MAC, temperature and counter.
std::string TrapV2c(const Controller& controller, const LiveValues& values,
                    const std::string& community);
// SNMPv1 Trap-PDU, enterprise-specific trap 1, with the same data varbinds.
std::string TrapV1(const Controller& controller, const LiveValues& values,
                   const std::string& community);

// A whole HTTP POST of the controller's data with ID, Key and DeviceName in the body; JSON
// members are written "Name": "value", as the controllers write them.
std::string PushRequest(const Controller& controller, const LiveValues& values,
                        PushFormat format, const Endpoint& target);

}  // namespace sim
