/*
 * Splits a tick count by dividing what each larger unit leaves over, so 123456789 ticks become
 * "14d 06:56:07".
 */
#include "snmp/time_ticks.h"

#include <cstdio>

namespace snmp {
namespace {

constexpr std::uint32_t kTicksPerSecond = 100;
constexpr std::uint32_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::uint32_t kTicksPerHour = 60 * kTicksPerMinute;
constexpr std::uint32_t kTicksPerDay = 24 * kTicksPerHour;

}  // namespace

std::string TimeTicksText(std::uint32_t ticks) {
  char text[32];
  // The longest text fits easily: the largest count, 4294967295, gives "497d 02:27:52".
  std::snprintf(text, sizeof text, "%ud %.2u:%.2u:%.2u", ticks / kTicksPerDay,
                ticks % kTicksPerDay / kTicksPerHour, ticks % kTicksPerHour / kTicksPerMinute,
                ticks % kTicksPerMinute / kTicksPerSecond);
  return text;
}

}  // namespace snmp
