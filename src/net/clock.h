// The clocks: the one time-outs and schedules are measured on, and the one log lines show.
#pragma once

#include <cstdint>
#include <string>

namespace net {

// Monotonic milliseconds since an arbitrary start.
std::int64_t TickMs();

// Local time as "yyyymmdd-hhnnss.zzz", the stamp of log lines.
std::string TimeStamp();

}  // namespace net
