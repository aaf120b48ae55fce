// One SNMP Get of a watched row: what it asks and what its reply says.
#pragma once

#include "komumikacna/watch/poll_outcome.h"
#include "komumikacna/watch/watch_request.h"
#include "snmp/snmp_message.h"

namespace komumikacna::watch {

// The Get of the request's OID, before any version, credentials or request id are applied.
snmp::SnmpMessage SnmpPollQuery(const WatchRequest& request);

// What a decoded response to a Get says.
PollOutcome SnmpPollOutcome(const snmp::SnmpMessage& reply);

}  // namespace komumikacna::watch
