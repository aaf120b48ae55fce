// What a network outlet tells its owner about itself: whether it delivers, since when it holds
// its data and why, and how much waits or was lost. A copy, taken under the outlet's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace komumikacna::outlets {

// How an outlet says what happens, called on its delivery thread: level "info", "warning" or
// "error", and a line of text (never a secret).
using OutletLog = std::function<void(std::string_view level, std::string_view text)>;

enum class OutletState : std::uint8_t {
  Idle,     // nothing waits
  Sending,  // delivering what waits
  Holding,  // the peer is down, busy or refuses: data kept, tried again later
  Stopped,  // the delivery thread has ended
};

struct OutletStatus {
  OutletState state = OutletState::Idle;
  std::int64_t holding_since_ms = 0;  // wall clock (ms since 1970) it began holding; 0: not
  std::uint64_t records_held = 0;     // in the spool, not yet acknowledged
  std::uint64_t bytes_held = 0;
  std::uint64_t dropped = 0;    // lost to the spool's limits since the start
  std::uint64_t delivered = 0;  // acknowledged by the peer since the start
  std::uint64_t rejected = 0;   // refused by the peer as malformed, set aside
  std::string last_error;       // empty after a delivery; never holds a secret
  std::string spool_problem;    // the spool's Problem(): empty while its directory serves
};

// "idle", "sending", "holding", "stopped".
inline const char* StateName(OutletState state) {
  switch (state) {
    case OutletState::Idle:
      return "idle";
    case OutletState::Sending:
      return "sending";
    case OutletState::Holding:
      return "holding";
    case OutletState::Stopped:
      return "stopped";
  }
  return "?";
}

}  // namespace komumikacna::outlets
