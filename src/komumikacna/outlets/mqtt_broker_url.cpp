/*
 * Takes a broker URL apart into an MqttBroker and puts one together again as text. ParseBrokerUrl
 * cuts the scheme and the user off the front of one shrinking view, so each step sees only what
 * the steps before it left.
 */
#include "komumikacna/outlets/mqtt_broker_url.h"

#include <charconv>

namespace komumikacna::outlets {

std::optional<MqttBroker> ParseBrokerUrl(std::string_view url, std::string& error) {
  MqttBroker broker;
  if (url.starts_with("mqtt://")) {
    url.remove_prefix(7);
  } else if (url.starts_with("mqtts://")) {
    url.remove_prefix(8);
    broker.tls = true;
    broker.port = 8883;
  } else {
    error = "an MQTT broker URL starts with mqtt:// or mqtts://";
    return std::nullopt;
  }
  // One closing slash is accepted; a second one is caught by the next check.
  if (url.ends_with('/')) url.remove_suffix(1);
  if (url.find_first_of("/?#") != std::string_view::npos) {
    error = "an MQTT broker URL has no path or query";
    return std::nullopt;
  }
  // The last '@' ends the user, so "me@site@host" has the user "me@site".
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = url.substr(0, at);
    if (user.find(':') != std::string_view::npos) {
      error = "the broker's password goes in its own setting, not in the URL";
      return std::nullopt;
    }
    broker.user = std::string(user);
    url.remove_prefix(at + 1);
  }
  std::string_view port;
  if (url.starts_with('[')) {
    const std::size_t close = url.find(']');
    if (close == std::string_view::npos) {
      error = "an IPv6 address in an MQTT broker URL ends with ]";
      return std::nullopt;
    }
    broker.host = std::string(url.substr(1, close - 1));
    const std::string_view rest = url.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) {
      error = "a port follows the host after a colon";
      return std::nullopt;
    }
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // An IPv6 address without brackets splits at its first colon: "fe80::1" leaves the port ":1",
    // which is refused below.
    const std::size_t colon = url.find(':');
    broker.host = std::string(url.substr(0, colon));
    if (colon != std::string_view::npos) port = url.substr(colon + 1);
    if (colon != std::string_view::npos && port.empty()) port = "-";  // "host:" has no port
  }
  if (broker.host.empty()) {
    error = "an MQTT broker URL names a host";
    return std::nullopt;
  }
  if (!port.empty()) {
    int number = 0;
    const auto result = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is no digit, so "18x3" is caught by the pointer
    // and 99999999999 by `ec`.
    if (result.ec != std::errc() || result.ptr != port.data() + port.size() || number < 1 ||
        number > 65535) {
      error = "the port of an MQTT broker URL is a number from 1 to 65535";
      return std::nullopt;
    }
    broker.port = number;
  }
  return broker;
}

std::string BrokerText(const MqttBroker& broker) {
  std::string text = broker.tls ? "mqtts://" : "mqtt://";
  if (!broker.user.empty()) text += broker.user + "@";
  const bool v6 = broker.host.find(':') != std::string::npos;
  text += v6 ? "[" + broker.host + "]" : broker.host;
  text += ":" + std::to_string(broker.port);
  return text;
}

}  // namespace komumikacna::outlets
