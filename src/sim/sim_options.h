// The simulator's command line: what it runs and where its controllers send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class PushFormat { Xml, Json };

struct Endpoint {
  std::string host;
  std::string port;
};

struct SimOptions {
  int count = 1;
  std::uint32_t first_address = 0x7F000002;  // 127.0.0.2
  std::string http_port = "80";
  std::string modbus_port = "502";
  std::string snmp_port = "161";
  Endpoint trap_to{"127.0.0.1", "162"};
  Endpoint push_to{"127.0.0.1", "1080"};
  int interval_s = 10;  // 0: no traps or pushes
  std::string user;
  std::string password;
  std::string read_community;
  std::string write_community;
  bool chunked = false;
  bool trap_v1 = false;
  PushFormat push_format = PushFormat::Xml;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  SimOptions options;
  std::string error;  // empty when the command line was understood
};

// Reads argv[1..]; the login and communities start as the tool's own presets.
ParsedOptions ParseSimOptions(const std::vector<std::string_view>& arguments);

std::string UsageText();

// Dotted text of an IPv4 address held in host order.
std::string AddressText(std::uint32_t address);
// Host-order address of a dotted IPv4 text; nullopt when it is not one.
std::optional<std::uint32_t> ParseAddress(std::string_view text);

}  // namespace sim
