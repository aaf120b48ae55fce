/*
 * Turns the outlet specs of a parsed list into the options the outlets run with, giving each kind
 * its own subfolder of one spool folder so that their stored deliveries stay apart.
 */
#include "komumikacna/watchlist/outlet_options.h"

namespace komumikacna::watchlist {

outlets::InfluxOptions InfluxOptionsOf(const InfluxOutletSpec& spec, const std::string& spool) {
  outlets::InfluxOptions options;
  options.write_url = spec.url;
  options.user = spec.user;
  options.password = spec.password;
  options.token = spec.token;
  options.ca_file = spec.ca_file;
  options.measurement = spec.measurement;
  options.spool.directory = spool + "/influx";
  return options;
}

outlets::MqttOptions MqttOptionsOf(const MqttOutletSpec& spec, const std::string& spool,
                                   const std::string& client_id) {
  outlets::MqttOptions options;
  options.brokers = spec.urls;
  options.password = spec.password;
  options.ca_file = spec.ca_file;
  options.topic_prefix = spec.prefix;
  options.client_id = spec.client_id.empty() ? client_id : spec.client_id;
  // 4 is the protocol level that MQTT 3.1.1 sends on the wire; any other number, not just 5,
  // selects V5.
  options.version = spec.version == 4 ? outlets::MqttVersion::V311 : outlets::MqttVersion::V5;
  options.spool.directory = spool + "/mqtt";
  return options;
}

}  // namespace komumikacna::watchlist
