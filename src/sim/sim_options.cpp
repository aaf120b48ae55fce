/*
 * Turns the command line into SimOptions and converts IPv4 addresses between text and host order.
 * ParseSimOptions fills in the presets, then looks each argument up in two tables: flags that set
 * a bool, and valued options whose rule parses the text and stores it. The address range is
 * checked after the loop, since it depends on both the count and the first address. The first
 * problem ends the parsing, and its text in the result's error is the only sign of failure.
 */
#include "sim/sim_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <functional>
#include <map>

#include "komumikacna/settings.h"

namespace sim {
namespace {

// Each controller holds about four descriptors; far more than a desk needs, well below limits.
constexpr int kMaxCount = 10000;
constexpr std::uint32_t kLoopbackNet = 0x7F000000;
constexpr std::uint32_t kLoopbackMask = 0xFF000000;

// Accepts a decimal number only when it is the whole text and within low to high, both included.
// "80x", " 80" and "+80" are refused, and a number too large for long is reported by from_chars as
// an error.
std::optional<long> ParseNumber(std::string_view text, long low, long high) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    return std::nullopt;
  }
  return value;
}

// Checks the number but keeps the text, as ports are held as strings. Port 0 is refused, and port
// stays unchanged on failure.
bool ParsePort(std::string_view text, std::string& port) {
  if (!ParseNumber(text, 1, 65535)) return false;
  port = std::string(text);
  return true;
}

// Splits at the last colon, so the host itself may contain colons. An empty host is refused, and a
// bad port leaves the endpoint untouched.
bool ParseEndpoint(std::string_view text, Endpoint& endpoint) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!ParsePort(text.substr(colon + 1), endpoint.port)) return false;
  endpoint.host = std::string(text.substr(0, colon));
  return true;
}

// Splits at the first comma and needs text on both sides. A further comma belongs to the write
// community: "a,b,c" gives "a" and "b,c".
bool ParseCommunities(std::string_view text, SimOptions& options) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == text.size()) return false;
  options.read_community = std::string(text.substr(0, comma));
  options.write_community = std::string(text.substr(comma + 1));
  return true;
}

using ValueRule = std::function<bool(std::string_view, SimOptions&)>;

// Each rule stores its value and returns true, or returns false with the options unchanged. The
// table is built on the first call and reused; its string_view keys point at literals, which live
// as long as the program.
const std::map<std::string_view, ValueRule>& ValueOptions() {
  static const std::map<std::string_view, ValueRule> rules = {
      {"--count",
       [](std::string_view text, SimOptions& o) {
         const auto value = ParseNumber(text, 1, kMaxCount);
         if (value) o.count = static_cast<int>(*value);
         return value.has_value();
       }},
      {"--first-address",
       [](std::string_view text, SimOptions& o) {
         const auto value = ParseAddress(text);
         if (value) o.first_address = *value;
         return value.has_value();
       }},
      {"--http-port", [](std::string_view t, SimOptions& o) { return ParsePort(t, o.http_port); }},
      {"--modbus-port",
       [](std::string_view t, SimOptions& o) { return ParsePort(t, o.modbus_port); }},
      {"--snmp-port", [](std::string_view t, SimOptions& o) { return ParsePort(t, o.snmp_port); }},
      {"--trap-to", [](std::string_view t, SimOptions& o) { return ParseEndpoint(t, o.trap_to); }},
      {"--push-to", [](std::string_view t, SimOptions& o) { return ParseEndpoint(t, o.push_to); }},
      {"--interval",
       [](std::string_view text, SimOptions& o) {
         // Zero is allowed here, as it turns traps and pushes off; the upper bound is one day in
         // seconds.
         const auto value = ParseNumber(text, 0, 86400);
         if (value) o.interval_s = static_cast<int>(*value);
         return value.has_value();
       }},
      {"--user",
       [](std::string_view t, SimOptions& o) {
         o.user = std::string(t);
         return true;
       }},
      {"--password",
       [](std::string_view t, SimOptions& o) {
         o.password = std::string(t);
         return true;
       }},
      {"--communities", ParseCommunities},
      {"--push-format",
       [](std::string_view text, SimOptions& o) {
         if (text != "xml" && text != "json") return false;
         o.push_format = text == "xml" ? PushFormat::Xml : PushFormat::Json;
         return true;
       }},
  };
  return rules;
}

// Maps a flag to the member it sets, so the short and long spellings of one flag share a member.
const std::map<std::string_view, bool SimOptions::*>& FlagOptions() {
  static const std::map<std::string_view, bool SimOptions::*> flags = {
      {"--chunked", &SimOptions::chunked}, {"--trap-v1", &SimOptions::trap_v1},
      {"--verbose", &SimOptions::verbose}, {"-v", &SimOptions::verbose},
      {"--help", &SimOptions::help},       {"-h", &SimOptions::help},
      {"--version", &SimOptions::version},
  };
  return flags;
}

}  // namespace

// inet_ntop expects network order, hence htonl. INET_ADDRSTRLEN has room for the longest dotted
// address and its terminator.
std::string AddressText(std::uint32_t address) {
  in_addr raw{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &raw, text, sizeof text);
  return text;
}

std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  in_addr raw{};
  // The copy supplies the terminating null that a string_view does not promise. inet_pton wants
  // all four decimal parts, so "127.1" is refused.
  if (inet_pton(AF_INET, std::string(text).c_str(), &raw) != 1) return std::nullopt;
  return ntohl(raw.s_addr);
}

ParsedOptions ParseSimOptions(const std::vector<std::string_view>& arguments) {
  ParsedOptions parsed;
  SimOptions& options = parsed.options;
  // Set before the arguments are read, so that --user, --password and --communities override them.
  options.user = komumikacna::DefaultCredentials().user;
  options.password = komumikacna::DefaultCredentials().password;
  options.read_community = komumikacna::DefaultReadCommunity();
  options.write_community = komumikacna::DefaultWriteCommunity();

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    std::optional<std::string_view> value;
    // Splits at the first equals sign, so a value may contain more: "--password=a=b" gives "a=b".
    // Names with a single dash are not split.
    if (const std::size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // A flag given a value, as in "--verbose=1", does not match here. It goes on to the valued
    // options, is not found there either, and is reported as unknown.
    if (const auto flag = FlagOptions().find(name); flag != FlagOptions().end() && !value) {
      options.*(flag->second) = true;
      continue;
    }
    const auto rule = ValueOptions().find(name);
    if (rule == ValueOptions().end()) {
      parsed.error = "unknown option: " + std::string(arguments[i]);
      return parsed;
    }
    // Tests whether a value was given, not whether it has text: "--user=" supplies an empty one
    // and does not consume the next argument.
    if (!value) {
      if (i + 1 == arguments.size()) {
        parsed.error = "missing value for " + std::string(name);
        return parsed;
      }
      // The next argument is taken whatever it looks like, and the increment keeps the loop from
      // reading it again as an option.
      value = arguments[++i];
    }
    if (!rule->second(*value, options)) {
      parsed.error = "bad value for " + std::string(name) + ": " + std::string(*value);
      return parsed;
    }
  }
  // Every controller stays on loopback: the simulator never answers on a real interface.
  const std::uint64_t last = std::uint64_t{options.first_address} + static_cast<std::uint64_t>(options.count) - 1;
  if ((options.first_address & kLoopbackMask) != kLoopbackNet ||
      (last & kLoopbackMask) != kLoopbackNet || (options.first_address & 0xFF'FFFF) == 0 ||
      (last & 0xFF'FFFF) == 0xFF'FFFF) {
    parsed.error = "the controllers' addresses must lie within 127.0.0.1 to 127.255.255.254";
  }
  return parsed;
}

// The ranges and defaults in this text repeat the limits in the rules above and the initial values
// in SimOptions; a change to either must be made here too.
std::string UsageText() {
  return R"(Usage: kovraf-sim [OPTION]...
Runs simulated I/O controllers on loopback addresses until Ctrl+C or SIGTERM.

  --count N               controllers to run (1 to 10000; default 1)
  --first-address A       address of the first controller; the others follow it
                          (default 127.0.0.2; all must lie in 127.0.0.0/8)
  --http-port P           status.xml and /logger/log.csv (default 80)
  --modbus-port P         Modbus TCP (default 502)
  --snmp-port P           SNMP v2c Get, GetNext, GetBulk, Set (default 161)
  --trap-to HOST:PORT     where the SNMP traps go (default 127.0.0.1:162)
  --push-to HOST:PORT     where the HTTP pushes go (default 127.0.0.1:1080)
  --interval S            seconds between traps and pushes; 0 for none (default 10)
  --user U --password P   the web login (default: the tool's preset login)
  --communities R,W       read and write SNMP communities (default: the tool's presets)
  --chunked               send HTTP replies with chunked transfer coding
  --trap-v1               send an SNMPv1 trap as well as the SNMPv2c one
  --push-format xml|json  body of the pushes (default xml)
  -v, --verbose           print one line per request served and per trap or push sent
  -h, --help              print this help and exit
  --version               print the version and exit

Discovery is answered on UDP 30303 at each controller's address and at 127.255.255.255.
Ports below 1024 need root or the capability CAP_NET_BIND_SERVICE; without them use, e.g.:
  kovraf-sim --count 3 --http-port 8080 --modbus-port 1502 --snmp-port 1161 \
             --trap-to 127.0.0.1:1162
)";
}

}  // namespace sim
