// One Modbus TCP read of a watched row: its frame, where its reply ends and what it says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "komumikacna/watch/poll_outcome.h"
#include "komumikacna/watch/watch_request.h"

namespace komumikacna::watch {

// The read request for `request` (functions 1 to 4; the register count its format needs, or
// its length when that is larger).
std::string ModbusPollFrame(std::uint16_t transaction_id, const WatchRequest& request);

// The value of a whole reply to a frame with `transaction_id`, or why there is none.
PollOutcome ParseModbusPollReply(std::string_view reply, std::uint16_t transaction_id,
                                 const WatchRequest& request);

}  // namespace komumikacna::watch
