// The outlets of a watch list, read and checked: Prometheus metrics, the CSV record, the spool,
// and the InfluxDB and MQTT outlets with their secrets.
#pragma once

#include <string>
#include <vector>

#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/watchlist/yaml_fields.h"

namespace komumikacna::watchlist {

// The list's "outlets"; false on a problem.
bool ReadOutlets(const Fields& list, Outlets& outlets);

// What the outlets of a list that loaded still lack, for ListWarnings.
std::vector<std::string> OutletWarnings(const Outlets& outlets);

// The names a list gives MQTT versions ("5", "3.1.1") by their protocol level (5, 4).
const char* MqttVersionName(int version);

}  // namespace komumikacna::watchlist
