#include "komumikacna/watchlist/listed_outlets.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/watchlist/listed_secret.h"
#include "komumikacna/watchlist/outlet_url.h"

namespace komumikacna::watchlist {
namespace {

// ADDR:PORT, the address anything but empty (a name, IPv4, or IPv6 in brackets).
bool IsAddressAndPort(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view digits = text.substr(colon + 1);
  int port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
         port >= 1 && port <= 65535;
}

// A text the list may leave out but not give empty: empty is what leaving it out means.
bool OptionalText(const Fields& fields, std::string_view key, std::string& out) {
  return !fields.Has(key) || fields.NeededText(key, out);
}

// A password or token: as ReadSecret reads it, and not empty, since an empty one is what a
// list saved without its secrets has.
bool ReadNonEmptySecret(const Fields& fields, std::string_view key, std::string_view file_key,
                        std::string& out) {
  bool given = false;
  if (!ReadSecret(fields, key, file_key, out, given)) return false;
  if (!given || !out.empty()) return true;
  if (fields.Has(key)) return fields.FailAtValue(key, Quoted(key) + " is empty");
  return fields.FailAtValue(file_key, Quoted(file_key) + " names an empty file");
}

// The key of `a` or `b` that the list gives (the first when both), or nothing.
std::optional<std::string_view> Given(const Fields& fields, std::string_view a,
                                      std::string_view b) {
  if (fields.Has(a)) return a;
  if (fields.Has(b)) return b;
  return std::nullopt;
}

// An InfluxDB write URL: HTTP(S) to /write with db= (1.x) or /api/v2/write with org= and
// bucket= (2.x), possibly behind a path prefix.
bool CheckInfluxUrl(const Fields& fields, const std::string& url) {
  std::string problem;
  const std::optional<UrlParts> parts = SplitUrl(url, {"http", "https"}, "\"url\"", problem);
  if (!parts) return fields.FailAtValue("url", problem);
  if (QueryValue(parts->query, "p")) {
    return fields.FailAtValue("url",
                              "\"url\" holds a password (p=), which would be kept in the clear: "
                              "give it as \"password\" or \"password_file\"");
  }
  const auto has = [&](std::string_view key) {
    const std::optional<std::string_view> value = QueryValue(parts->query, key);
    return value && !value->empty();
  };
  std::string missing;
  std::string_view endpoint;
  if (parts->path.ends_with("/api/v2/write")) {
    endpoint = "/api/v2/write";
    for (const std::string_view key : {"org", "bucket"}) {
      if (!has(key)) missing.append(missing.empty() ? "" : " and ").append(key).append("=");
    }
  } else if (parts->path.ends_with("/write")) {
    endpoint = "/write";
    if (!has("db")) missing = "db=";
  } else {
    return fields.FailAtValue("url",
                              "\"url\" must name /write (InfluxDB 1.x) or /api/v2/write (2.x)");
  }
  if (missing.empty()) return true;
  return fields.FailAtValue("url", "\"url\" names " + std::string(endpoint) + ", which needs " +
                                       missing + " in its query");
}

bool ReadInflux(const Fields& outlets, std::optional<InfluxOutletSpec>& influx) {
  if (!outlets.Has("influx")) return true;
  const std::optional<Fields> fields =
      Fields::Of(outlets, "influx",
                 {"url", "user", "password", "password_file", "token", "token_file", "ca_file",
                  "measurement"});
  if (!fields) return false;
  InfluxOutletSpec spec;
  if (!fields->NeededText("url", spec.url) || !CheckInfluxUrl(*fields, spec.url)) return false;
  // A token (2.x) or a user and password (1.x), never both: which one the server would
  // take is not for the list to leave open.
  for (const std::string_view token : {"token", "token_file"}) {
    for (const std::string_view other : {"user", "password", "password_file"}) {
      if (!fields->NotBoth(token, other)) return false;
    }
  }
  if (const auto password = Given(*fields, "password", "password_file");
      password && !fields->Has("user")) {
    return fields->FailAtKey(*password, Quoted(*password) + " needs \"user\"");
  }
  if (!OptionalText(*fields, "user", spec.user) ||
      !ReadNonEmptySecret(*fields, "password", "password_file", spec.password) ||
      !ReadNonEmptySecret(*fields, "token", "token_file", spec.token) ||
      !OptionalText(*fields, "ca_file", spec.ca_file) ||
      !OptionalText(*fields, "measurement", spec.measurement)) {
    return false;
  }
  influx = std::move(spec);
  return true;
}

// A broker URL: mqtt:// or mqtts://, a host, a port (1883 and 8883 when left out), a user
// and nothing after the port but a "/". The problem is kept at `mark`.
bool CheckBrokerUrl(ListSource& source, const YAML::Mark& mark, std::string_view url,
                    std::string_view what, std::string_view& user) {
  std::string problem;
  const std::optional<UrlParts> parts = SplitUrl(url, {"mqtt", "mqtts"}, what, problem);
  if (!parts) return source.Fail(mark, problem);
  if ((!parts->path.empty() && parts->path != "/") || url.find_first_of("?#") != url.npos) {
    return source.Fail(mark, std::string(what) +
                                 " has a path or query: a broker URL is "
                                 "mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT]");
  }
  user = parts->user;
  return true;
}

// "url" or "urls", exactly one of them, each URL checked; `all_have_user` tells whether
// every broker is given a user.
bool ReadBrokers(const Fields& fields, std::vector<std::string>& urls, bool& all_have_user) {
  if (!fields.NotBoth("url", "urls")) return false;
  all_have_user = true;
  std::string_view user;
  if (fields.Has("url")) {
    std::string url;
    if (!fields.NeededText("url", url) ||
        !CheckBrokerUrl(fields.source(), fields.ValueMark("url"), url, "\"url\"", user)) {
      return false;
    }
    all_have_user = !user.empty();
    urls.push_back(std::move(url));
    return true;
  }
  if (!fields.Has("urls")) {
    return fields.source().Fail(fields.mark(), "\"mqtt\" needs \"url\" or \"urls\"");
  }
  const YAML::Node& node = fields.Value("urls");
  if (!node.IsSequence()) return fields.FailAtValue("urls", "\"urls\" must be a list");
  if (node.size() == 0) return fields.FailAtValue("urls", "\"urls\" is empty");
  for (const YAML::Node& entry : node) {
    if (!entry.IsScalar()) {
      return fields.source().Fail(entry.Mark(), "a URL of \"urls\" must be a string");
    }
    if (!CheckBrokerUrl(fields.source(), entry.Mark(), entry.Scalar(), "a URL of \"urls\"", user)) {
      return false;
    }
    all_have_user = all_have_user && !user.empty();
    urls.push_back(entry.Scalar());
  }
  return true;
}

// A topic prefix: no wildcard or NUL, which no topic may hold, and no "/" at either end,
// which would make an empty level.
bool CheckPrefix(const Fields& fields, const std::string& prefix) {
  if (prefix.find_first_of(std::string_view("+#\0", 3)) != std::string::npos) {
    return fields.FailAtValue("prefix", "\"prefix\" must not hold +, # or NUL");
  }
  if (prefix.front() == '/' || prefix.back() == '/') {
    return fields.FailAtValue("prefix", "\"prefix\" must not start or end with /");
  }
  return true;
}

bool ReadMqttVersion(const Fields& fields, int& version) {
  if (!fields.Has("version")) return true;
  std::string text;
  if (!fields.Text("version", text)) return false;
  for (const int each : {5, 4}) {
    if (text == MqttVersionName(each)) {
      version = each;
      return true;
    }
  }
  return fields.FailAtValue("version", Quoted(text) + " is not an MQTT version (5, 3.1.1)");
}

bool ReadMqtt(const Fields& outlets, std::optional<MqttOutletSpec>& mqtt) {
  if (!outlets.Has("mqtt")) return true;
  const std::optional<Fields> fields = Fields::Of(
      outlets, "mqtt",
      {"url", "urls", "password", "password_file", "ca_file", "prefix", "client_id", "version"});
  if (!fields) return false;
  MqttOutletSpec spec;
  bool all_have_user = true;
  if (!ReadBrokers(*fields, spec.urls, all_have_user) ||
      !ReadNonEmptySecret(*fields, "password", "password_file", spec.password) ||
      !OptionalText(*fields, "ca_file", spec.ca_file) ||
      !OptionalText(*fields, "prefix", spec.prefix) || !CheckPrefix(*fields, spec.prefix) ||
      !OptionalText(*fields, "client_id", spec.client_id) ||
      !ReadMqttVersion(*fields, spec.version)) {
    return false;
  }
  // MQTT 3.1.1 sends a password only after a user name; MQTT 5 may send one alone.
  if (const auto password = Given(*fields, "password", "password_file");
      password && spec.version == 4 && !all_have_user) {
    return fields->FailAtKey(*password, "with MQTT 3.1.1, " + Quoted(*password) +
                                            " needs a user in every broker URL (mqtt://USER@HOST)");
  }
  mqtt = std::move(spec);
  return true;
}

}  // namespace

bool ReadOutlets(const Fields& list, Outlets& outlets) {
  if (!list.Has("outlets")) return true;
  const std::optional<Fields> fields =
      Fields::Of(list, "outlets", {"metrics", "csv", "spool", "influx", "mqtt"});
  if (!fields) return false;
  if (fields->Has("metrics")) {
    if (!fields->NeededText("metrics", outlets.metrics)) return false;
    if (!IsAddressAndPort(outlets.metrics)) {
      return fields->FailAtValue("metrics", "\"metrics\" must be ADDR:PORT, like 127.0.0.1:9464");
    }
  }
  return OptionalText(*fields, "csv", outlets.csv) &&
         OptionalText(*fields, "spool", outlets.spool) && ReadInflux(*fields, outlets.influx) &&
         ReadMqtt(*fields, outlets.mqtt);
}

std::vector<std::string> OutletWarnings(const Outlets& outlets) {
  std::vector<std::string> warnings;
  if (const auto& influx = outlets.influx;
      influx && !influx->user.empty() && influx->password.empty()) {
    warnings.push_back("InfluxDB outlet: user " + Quoted(influx->user) + " has no password here");
  }
  if (!outlets.mqtt || !outlets.mqtt->password.empty()) return warnings;
  std::vector<std::string_view> users;  // each said once, though several brokers may name it
  for (const std::string& url : outlets.mqtt->urls) {
    std::string problem;
    const std::optional<UrlParts> parts = SplitUrl(url, {"mqtt", "mqtts"}, "", problem);
    if (!parts || parts->user.empty() ||
        std::find(users.begin(), users.end(), parts->user) != users.end()) {
      continue;
    }
    users.push_back(parts->user);
    warnings.push_back("MQTT outlet: user " + Quoted(parts->user) + " has no password here");
  }
  return warnings;
}

const char* MqttVersionName(int version) {
  switch (version) {
    case 5:
      return "5";
    case 4:
      return "3.1.1";
    default:
      return "";
  }
}

}  // namespace komumikacna::watchlist
