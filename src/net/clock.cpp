/*
 * Reads the steady clock for intervals, which changes of the wall clock cannot shift, and the
 * system clock for a printable local stamp.
 */
#include "net/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace net {

std::int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Both parts come from one reading, so they belong together: 12345 ms after the epoch gives
  // second 12 and 345 here.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms.count()));
  return buffer;
}

}  // namespace net
