// kovraf-collect's command line: the watch list to run and what overrides it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collect/collect_log.h"

namespace collect {

struct CollectOptions {
  std::string list;  // the watch list file
  bool check = false;
  std::optional<std::string> metrics;  // ADDR:PORT, over the list's metrics outlet
  std::optional<std::string> csv;      // over the list's csv outlet
  std::optional<int> trap_port;        // over the list's receivers
  std::optional<int> push_port;
  // Over the list's InfluxDB outlet: the write URL, and credentials read from files that only
  // their owner may read.
  std::optional<std::string> influx_url;
  std::optional<std::string> influx_token_file;
  std::optional<std::string> influx_user;
  std::optional<std::string> influx_password_file;
  // Over the list's MQTT outlet: the brokers, in turn; the topic prefix.
  std::vector<std::string> mqtt_urls;
  std::optional<std::string> mqtt_prefix;
  std::optional<std::string> spool;  // over the list's spool folder
  LogLevel log_level = LogLevel::Info;
  std::string state_dir;  // empty: StateDirectory()
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  std::optional<CollectOptions> options;
  std::string error;  // why not, in words
};

ParsedOptions ParseOptions(const std::vector<std::string>& arguments);
const char* UsageText();

// Where kept state lives: $STATE_DIRECTORY (set by systemd), else $XDG_STATE_HOME/kovraf,
// else ~/.local/state/kovraf.
std::string StateDirectory();

}  // namespace collect
