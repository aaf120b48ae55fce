// TimeTicks (hundredths of a second) as people read an uptime.
#pragma once

#include <cstdint>
#include <string>

namespace snmp {

// "14d 06:56:07": days, then hours, minutes and seconds; the hundredths dropped.
std::string TimeTicksText(std::uint32_t ticks);

}  // namespace snmp
