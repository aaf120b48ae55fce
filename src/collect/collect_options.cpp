/*
 * Reads the command line in one pass from left to right into a set of overrides and stops at the
 * first argument it cannot use, with the reason in words. Just log levels and ports are checked
 * here; paths, URLs and addresses are passed on as given. The watch list is the argument that is
 * not an option, and is counted after the pass. The state directory comes from the environment,
 * apart from the parsing.
 */
#include "collect/collect_options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace collect {
namespace {

std::optional<int> PortValue(const std::string& text) {
  int port = 0;
  // from_chars skips no blanks and takes no plus sign, and `end` must reach the end of the text:
  // "162" gives 162, while "", " 162", "162x" and "70000" give nothing. A number too large for int
  // comes back as an error, not as a wrapped value.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

}  // namespace

const char* UsageText() {
  return "Usage: kovraf-collect [options] LIST\n"
         "Runs a watch list around the clock: its polls, and when it says so the trap receiver\n"
         "and the push server; samples go to the list's outlets.\n"
         "\n"
         "  --check              check the list, say what is wrong or \"ok\", and exit 0 or 1\n"
         "  --metrics ADDR:PORT  serve Prometheus metrics there\n"
         "  --csv FILE           record every sample, as the window records them\n"
         "  --traps PORT         run the trap receiver on PORT, whatever the list says\n"
         "  --pushes PORT        run the push server on PORT, whatever the list says\n"
         "  --influx URL         write to InfluxDB at this write URL (.../write?db=D or\n"
         "                       .../api/v2/write?org=O&bucket=B)\n"
         "  --influx-token-file F, --influx-user U --influx-password-file F\n"
         "                       its credentials, from files that only their owner may read\n"
         "  --mqtt URL           publish to this MQTT broker (mqtt://[user@]host:port or\n"
         "                       mqtts://...); repeated, the others are tried in turn\n"
         "  --mqtt-prefix P      the topics' prefix (default kovraf)\n"
         "  --spool DIR          where the outlets keep what their peers have not taken\n"
         "                       (default: the state directory)\n"
         "  --log-level LEVEL    error, warning, info (the default) or debug\n"
         "  --state-dir DIR      where the SNMP engine's identity is kept\n"
         "                       (default: $STATE_DIRECTORY, or ~/.local/state/kovraf)\n"
         "  --help, --version\n"
         "\n"
         "SIGHUP reloads the list; SIGTERM flushes every outlet and ends.\n";
}

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  CollectOptions options;
  std::vector<std::string> lists;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Moves `i` on, so the loop does not read the value as an argument of its own; `argument`
    // stays bound to the option's name. Whatever follows is taken, even with a leading dash:
    // "--csv --check" records to a file named "--check".
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    // An option that takes a value needs its name here and a branch below; one listed without a
    // branch would end in the last `else` and be read as a port.
    static const std::vector<std::string> kTakeValues{
        "--metrics",     "--csv",       "--traps",        "--pushes",
        "--log-level",   "--state-dir", "--influx",       "--influx-token-file",
        "--influx-user", "--mqtt",      "--mqtt-prefix",  "--influx-password-file",
        "--spool"};
    const bool takes_value =
        std::find(kTakeValues.begin(), kTakeValues.end(), argument) != kTakeValues.end();
    if (argument == "--check") {
      options.check = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (takes_value) {
      const std::optional<std::string> given = value();
      if (!given) return {std::nullopt, argument + " needs a value"};
      if (argument == "--metrics") {
        options.metrics = *given;
      } else if (argument == "--csv") {
        options.csv = *given;
      } else if (argument == "--state-dir") {
        options.state_dir = *given;
      } else if (argument == "--influx") {
        options.influx_url = *given;
      } else if (argument == "--influx-token-file") {
        options.influx_token_file = *given;
      } else if (argument == "--influx-user") {
        options.influx_user = *given;
      } else if (argument == "--influx-password-file") {
        options.influx_password_file = *given;
      } else if (argument == "--mqtt") {
        options.mqtt_urls.push_back(*given);
      } else if (argument == "--mqtt-prefix") {
        options.mqtt_prefix = *given;
      } else if (argument == "--spool") {
        options.spool = *given;
      } else if (argument == "--log-level") {
        const std::optional<LogLevel> level = LevelFromName(*given);
        if (!level) return {std::nullopt, "--log-level: \"" + *given + "\" is not a level"};
        options.log_level = *level;
      } else {
        const std::optional<int> port = PortValue(*given);
        if (!port) return {std::nullopt, argument + ": \"" + *given + "\" is not a port (1 to 65535)"};
        (argument == "--traps" ? options.trap_port : options.push_port) = *port;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      // Reached by "--csv=x" too, as a value must be an argument of its own. A lone "-" is not
      // caught here and counts as a list name.
      return {std::nullopt, "unknown option " + argument};
    } else {
      lists.push_back(argument);
    }
  }
  // Help and version need no watch list, so they leave before the count; a bad argument anywhere
  // on the line has already ended the parse.
  if (options.help || options.version) return {options, {}};
  if (lists.size() != 1) return {std::nullopt, lists.empty() ? "no watch list given" : "give one watch list"};
  options.list = lists.front();
  return {options, {}};
}

std::string StateDirectory() {
  if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd && *systemd) {
    // Several directories are separated by colons; the first is ours.
    const std::string all = systemd;
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; without a colon find returns npos and substr
    // keeps the whole value.
    return all.substr(0, all.find(':'));
  }
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    return std::string(xdg) + "/kovraf";
  }
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the path is relative, "./.local/state/kovraf", and so depends on the
  // working directory.
  return std::string(home && *home ? home : ".") + "/.local/state/kovraf";
}

}  // namespace collect
