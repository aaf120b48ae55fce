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
