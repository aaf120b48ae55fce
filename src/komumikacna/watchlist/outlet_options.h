// A watch list's network outlets as the outlets run them: the window and the collector start
// them alike, each delivering from a folder of its own under the spool folder.
#pragma once

#include <string>

#include "komumikacna/outlets/influx_outlet.h"
#include "komumikacna/outlets/mqtt_outlet.h"
#include "komumikacna/watchlist/watch_list.h"

namespace komumikacna::watchlist {

// Delivering from `spool`/influx. File names as given (the caller makes them absolute).
outlets::InfluxOptions InfluxOptionsOf(const InfluxOutletSpec& spec, const std::string& spool);
// Delivering from `spool`/mqtt; `client_id` when the list names none.
outlets::MqttOptions MqttOptionsOf(const MqttOutletSpec& spec, const std::string& spool,
                                   const std::string& client_id);

}  // namespace komumikacna::watchlist
