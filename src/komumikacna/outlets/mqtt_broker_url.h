// Where the MQTT outlet connects: mqtt://[user@]host[:port] or mqtts://… (TLS), 1883 and 8883
// when no port is given; an IPv6 address in brackets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace komumikacna::outlets {

struct MqttBroker {
  bool tls = false;
  std::string user;  // empty: none
  std::string host;  // without brackets
  int port = 1883;
  bool operator==(const MqttBroker&) const = default;
};

// Nothing, with the reason in `error`, when the URL is not one of those above. A password in
// the URL is refused: it has a setting of its own, so that a URL can be shown and logged.
std::optional<MqttBroker> ParseBrokerUrl(std::string_view url, std::string& error);
// The URL as a log shows it: scheme, user, host and port.
std::string BrokerText(const MqttBroker& broker);

}  // namespace komumikacna::outlets
