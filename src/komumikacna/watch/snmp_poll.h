// One SNMP Get of a watched row: the datagram it sends and what its reply says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/watch/poll_outcome.h"
#include "komumikacna/watch/watch_request.h"

namespace komumikacna::watch {

// The Get datagram for the request's OID. The one place where the request's version and
// credentials are applied: v1 and v2c carry the community; v3 is not sent yet (nothing).
std::optional<std::string> SnmpPollDatagram(std::int32_t request_id, const WatchRequest& request);

// The request id of a reply, for matching it to its Get; nothing when it does not decode.
struct SnmpReply {
  std::int32_t request_id = 0;
  PollOutcome outcome;
};
std::optional<SnmpReply> ParseSnmpPollReply(std::string_view datagram);

// "noSuchName", "genErr", ... for an error-status; "error N" past the table.
std::string SnmpErrorStatusName(std::int32_t status);

}  // namespace komumikacna::watch
