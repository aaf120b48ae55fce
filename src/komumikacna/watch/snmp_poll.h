// One SNMP Get of a watched row: the datagram it sends and what its reply says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "komumikacna/watch/poll_outcome.h"
#include "komumikacna/watch/watch_request.h"
#include "snmp/snmp_message.h"

namespace komumikacna::watch {

// The Get of the request's OID, before any version or credentials are applied.
snmp::SnmpMessage SnmpPollQuery(std::int32_t request_id, const WatchRequest& request);

// The v1 or v2c Get datagram, with the request's community; nothing for v3, which the poller
// sends with the agent's engine it keeps.
std::optional<std::string> SnmpPollDatagram(std::int32_t request_id, const WatchRequest& request);

// What a decoded response to a Get says.
PollOutcome SnmpPollOutcome(const snmp::SnmpMessage& reply);

}  // namespace komumikacna::watch
