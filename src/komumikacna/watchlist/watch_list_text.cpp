/*
 * Builds YAML text from a WatchList and replaces a file with it in one step. WatchListText opens
 * one map on a yaml-cpp emitter and hands the emitter down by reference through the Emit helpers,
 * so the order of calls is the order of keys in the file, and a helper that opens a map must also
 * close it. Most settings that equal their default are left out, which keeps a hand-edited list
 * short. The with_secrets flag travels down to the helpers that can write a password, token or
 * community. SaveWatchList puts the finished text in a temporary file and renames that over the
 * list.
 */
#include "komumikacna/watchlist/watch_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "komumikacna/settings.h"
#include "komumikacna/watchlist/listed_outlets.h"
#include "komumikacna/watchlist/listed_row.h"

namespace komumikacna::watchlist {
namespace {

using watch::SourceKind;
using watch::WatchRequest;

constexpr const char* kHeading =
    "# A Kovraf watch list: what to watch, the SNMPv3 users, the receivers, the outlets.\n";

// The shortest text that reads back as the same double.
std::string NumberText(double value) {
  // The shortest form of a double takes at most 24 characters ("-2.2250738585072014e-308"), so 32
  // are enough. to_chars ignores the locale and adds no closing zero byte, hence the string is cut
  // at result.ptr; 0.1 comes out as "0.1".
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Auth and Priv are optional and written independently; a user with neither gets just its name.
void EmitUser(YAML::Emitter& out, const ListedUser& listed, bool with_secrets) {
  const snmp::UsmUser& user = listed.user;
  out << YAML::BeginMap << YAML::Key << "name" << YAML::Value << user.Name;
  // A password that is not here stays out even with secrets: an empty one would not load.
  if (user.Auth) {
    out << YAML::Key << "auth" << YAML::Value << std::string(snmp::AuthName(*user.Auth));
    if (with_secrets && !user.AuthPassword.empty()) {
      out << YAML::Key << "auth_password" << YAML::Value << user.AuthPassword;
    }
  }
  if (user.Priv) {
    out << YAML::Key << "priv" << YAML::Value << std::string(snmp::PrivName(*user.Priv));
    if (with_secrets && !user.PrivPassword.empty()) {
      out << YAML::Key << "priv_password" << YAML::Value << user.PrivPassword;
    }
  }
  out << YAML::EndMap;
}

void EmitModbus(YAML::Emitter& out, const WatchRequest& request) {
  out << YAML::BeginMap;
  // The casts to int make the emitter write decimal numbers whatever integer or enum type the
  // fields have.
  out << YAML::Key << "function" << YAML::Value << static_cast<int>(request.function);
  out << YAML::Key << "register" << YAML::Value << static_cast<int>(request.register_address);
  const bool bits = ReadsBits(request.function);
  if (!bits) {
    out << YAML::Key << "format" << YAML::Value << watch::FormatName(request.format);
    if (request.order != watch::WordOrder::ABCD) {
      out << YAML::Key << "order" << YAML::Value << watch::OrderName(request.order);
    }
  }
  // Written only when a poll reads more than the format needs (a shorter length reads what the
  // format needs all the same).
  if (request.length > (bits ? 1 : watch::RegisterCount(request.format))) {
    out << YAML::Key << "length" << YAML::Value << static_cast<int>(request.length);
  }
  out << YAML::EndMap;
}

// A version 3 row carries the user's name alone; the passwords stand with that user under "users".
// For the other versions, a community equal to the preset one is left out even with secrets, since
// its absence already means that.
void EmitSnmp(YAML::Emitter& out, const WatchRequest& request, bool with_secrets) {
  out << YAML::BeginMap;
  out << YAML::Key << "oid" << YAML::Value << request.oid;
  out << YAML::Key << "version" << YAML::Value << VersionName(request.snmp.version);
  if (request.snmp.version == 3) {
    out << YAML::Key << "user" << YAML::Value << request.snmp.user;
  } else if (with_secrets && request.snmp.community != DefaultReadCommunity()) {
    out << YAML::Key << "community" << YAML::Value << request.snmp.community;
  }
  out << YAML::EndMap;
}

void EmitRow(YAML::Emitter& out, const ListedRow& row, bool with_secrets) {
  const WatchRequest& request = row.request;
  out << YAML::BeginMap;
  if (!row.name.empty()) out << YAML::Key << "name" << YAML::Value << row.name;
  out << YAML::Key << "device" << YAML::Value << request.host;
  // A push row gets no port even if its request holds one; for the other kinds the default depends
  // on the kind.
  if (request.kind != SourceKind::Push && request.port != DefaultPort(request.kind)) {
    out << YAML::Key << "port" << YAML::Value << static_cast<int>(request.port);
  }
  // The default is taken from a fresh ListedRow, so a changed default in the struct is followed
  // here: with 1000 as default, 500 is written and 1000 is not.
  if (row.interval_ms != ListedRow().interval_ms) {
    out << YAML::Key << "interval_ms" << YAML::Value << row.interval_ms;
  }
  if (row.scale != 1) out << YAML::Key << "scale" << YAML::Value << NumberText(row.scale);
  if (row.offset != 0) out << YAML::Key << "offset" << YAML::Value << NumberText(row.offset);
  if (!row.units.empty()) out << YAML::Key << "units" << YAML::Value << row.units;
  // The key written here is what tells the row's kind. It must come directly before the helper's
  // BeginMap, which becomes its value.
  switch (request.kind) {
    case SourceKind::Modbus:
      out << YAML::Key << "modbus" << YAML::Value;
      EmitModbus(out, request);
      break;
    case SourceKind::Snmp:
      out << YAML::Key << "snmp" << YAML::Value;
      EmitSnmp(out, request, with_secrets);
      break;
    case SourceKind::Push:
      out << YAML::Key << "push" << YAML::Value << YAML::BeginMap << YAML::Key << "element"
          << YAML::Value << request.element << YAML::EndMap;
      break;
  }
  out << YAML::EndMap;
}

// An absent port writes no key at all. Flow applies to this one map, giving "traps: {port: 162}"
// on a single line.
void EmitPort(YAML::Emitter& out, const char* key, const std::optional<int>& port) {
  if (!port) return;
  out << YAML::Key << key << YAML::Value << YAML::Flow << YAML::BeginMap << YAML::Key << "port"
      << YAML::Value << *port << YAML::EndMap;
}

// `key` and `value` unless the value is `fallback`, what the key left out means.
void EmitUnlessDefault(YAML::Emitter& out, const char* key, const std::string& value,
                       const std::string& fallback = {}) {
  if (value != fallback) out << YAML::Key << key << YAML::Value << value;
}

void EmitInflux(YAML::Emitter& out, const InfluxOutletSpec& influx, bool with_secrets) {
  out << YAML::BeginMap << YAML::Key << "url" << YAML::Value << influx.url;
  EmitUnlessDefault(out, "user", influx.user);
  if (with_secrets) {
    EmitUnlessDefault(out, "password", influx.password);
    EmitUnlessDefault(out, "token", influx.token);
  }
  EmitUnlessDefault(out, "ca_file", influx.ca_file);
  // Comparing with the struct's default means an empty measurement is still written, because
  // leaving the key out would bring back "kovraf".
  EmitUnlessDefault(out, "measurement", influx.measurement, InfluxOutletSpec().measurement);
  out << YAML::EndMap;
}

void EmitMqtt(YAML::Emitter& out, const MqttOutletSpec& mqtt, bool with_secrets) {
  out << YAML::BeginMap;
  // A single broker is written as "url"; two become "urls: [a, b]", and an empty vector becomes
  // "urls: []".
  if (mqtt.urls.size() == 1) {
    out << YAML::Key << "url" << YAML::Value << mqtt.urls.front();
  } else {
    out << YAML::Key << "urls" << YAML::Value << YAML::Flow << mqtt.urls;
  }
  if (with_secrets) EmitUnlessDefault(out, "password", mqtt.password);
  EmitUnlessDefault(out, "ca_file", mqtt.ca_file);
  EmitUnlessDefault(out, "prefix", mqtt.prefix, MqttOutletSpec().prefix);
  EmitUnlessDefault(out, "client_id", mqtt.client_id);
  if (mqtt.version != MqttOutletSpec().version) {
    out << YAML::Key << "version" << YAML::Value << MqttVersionName(mqtt.version);
  }
  out << YAML::EndMap;
}

void EmitOutlets(YAML::Emitter& out, const Outlets& outlets, bool with_secrets) {
  // Stops before the key is written, so that no empty "outlets" map appears. An influx or mqtt
  // that is present counts as a difference even when its fields are all defaults.
  if (outlets == Outlets()) return;
  out << YAML::Key << "outlets" << YAML::Value << YAML::BeginMap;
  EmitUnlessDefault(out, "metrics", outlets.metrics);
  EmitUnlessDefault(out, "csv", outlets.csv);
  EmitUnlessDefault(out, "spool", outlets.spool);
  if (outlets.influx) {
    out << YAML::Key << "influx" << YAML::Value;
    EmitInflux(out, *outlets.influx, with_secrets);
  }
  if (outlets.mqtt) {
    out << YAML::Key << "mqtt" << YAML::Value;
    EmitMqtt(out, *outlets.mqtt, with_secrets);
  }
  out << YAML::EndMap;
}

// Loops because write may take part of the text: if 6 of 10 bytes go out, the next call starts at
// byte 6 with 4 left. On a failed write errno is left for the caller to report.
bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // Must come before the next test, which would take an interrupted call for a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string WatchListText(const WatchList& list, bool with_secrets) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  if (!list.users.empty()) {
    out << YAML::Key << "users" << YAML::Value << YAML::BeginSeq;
    for (const ListedUser& user : list.users) EmitUser(out, user, with_secrets);
    out << YAML::EndSeq;
  }
  if (!list.mibs.empty()) {
    out << YAML::Key << "mibs" << YAML::Value << YAML::BeginSeq;
    for (const std::string& path : list.mibs) out << path;
    out << YAML::EndSeq;
  }
  // Rows are written even when there are none, unlike the other sections, which are left out when
  // empty.
  out << YAML::Key << "rows" << YAML::Value;
  if (list.rows.empty()) out << YAML::Flow;  // "rows: []"
  out << YAML::BeginSeq;
  for (const ListedRow& row : list.rows) EmitRow(out, row, with_secrets);
  out << YAML::EndSeq;
  if (list.receivers.trap_port || list.receivers.push_port) {
    out << YAML::Key << "receivers" << YAML::Value << YAML::BeginMap;
    EmitPort(out, "traps", list.receivers.trap_port);
    EmitPort(out, "pushes", list.receivers.push_port);
    out << YAML::EndMap;
  }
  EmitOutlets(out, list.outlets, with_secrets);
  out << YAML::EndMap;
  // The heading is a YAML comment, so it stays outside the emitter. The emitter's text has no line
  // end of its own, hence the "\n".
  return kHeading + std::string(out.c_str()) + "\n";
}

bool SaveWatchList(const std::string& path, const WatchList& list, bool with_secrets,
                   std::string& error) {
  const std::string text = WatchListText(list, with_secrets);
  // Written beside the list and renamed over it, so that a reader sees the old list or the
  // new one whole; with secrets, no one else may read it from its first byte on.
  static std::atomic<unsigned> saves{0};
  // The umask narrows 0666 to the user's usual file mode.
  const mode_t mode = with_secrets ? 0600 : 0666;
  std::string temporary;
  int fd = -1;
  // O_EXCL refuses a file that already exists, such as one left by an interrupted save, and the
  // next attempt takes a new number. The process id separates processes and the atomic counter
  // separates threads. An error other than EEXIST ends the loop at once, with errno still set for
  // the message below.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = path + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(saves++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The order matters: fchmod sets exactly 0600, whatever the umask did to the mode given to open,
  // before a secret is written, and fsync puts the data on disk before the rename makes it the
  // list. The chain stops at the first failure, so errno belongs to that step.
  bool ok = (!with_secrets || ::fchmod(fd, 0600) == 0) && WriteAll(fd, text) && ::fsync(fd) == 0;
  // Kept now because close and unlink may overwrite errno.
  int saved_errno = errno;
  // close runs even after a failure, so the descriptor is released; its own error counts only when
  // nothing failed earlier.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  // The temporary file lies in the list's folder because rename cannot cross file systems. The
  // list takes on the new file's mode: one that was 0644 is 0600 after a save with secrets.
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    error = "cannot write " + path + ": " + std::strerror(saved_errno);
  }
  return ok;
}

}  // namespace komumikacna::watchlist
