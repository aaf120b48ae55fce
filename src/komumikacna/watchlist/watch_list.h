// A watch list: the rows to watch, the SNMPv3 users, the receivers to run and the outlets to
// feed, kept in a YAML file that people write by hand and keep in version control. The window
// opens and saves one; kovraf-collect runs one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "komumikacna/watch/watch_request.h"
#include "snmp/usm_users.h"

namespace komumikacna::watchlist {

struct ListedRow {
  std::string name;  // empty: the row's default name (watch::DefaultName)
  std::string units;  // what its numbers count, as the window shows them; empty: none
  // For SNMPv1 and v2c a community the list left out is the preset read community. A Modbus
  // read is of function 1 to 4 and of the length its format reads (1 for a bit read, whose
  // format and word order stay at their defaults); a list holding any other does not load.
  watch::WatchRequest request;
  int interval_ms = 1000;
  double scale = 1;
  double offset = 0;
  // Every field, the request's included (watch::WatchRequest has no == of its own).
  friend bool operator==(const ListedRow& a, const ListedRow& b);
};

// An SNMPv3 user as listed: its passwords may be missing from a list saved without secrets.
struct ListedUser {
  snmp::UsmUser user;
  bool passwords_in_reach = true;  // every protocol it names has its password
  friend bool operator==(const ListedUser&, const ListedUser&) = default;
};

struct Receivers {
  std::optional<int> trap_port;  // the trap receiver runs on this port, when given
  std::optional<int> push_port;  // the push server runs on this port, when given
  friend bool operator==(const Receivers&, const Receivers&) = default;
};

// Where InfluxDB takes the samples, traps and pushes.
struct InfluxOutletSpec {
  // http(s)://host:8086/write?db=site (1.x) or http(s)://host:8086/api/v2/write?org=o&bucket=b
  std::string url;
  std::string user;      // 1.x, with `password`
  std::string password;  // a secret: inline or password_file
  std::string token;     // 2.x; a secret: inline or token_file
  std::string ca_file;   // trusted besides the system's CA store
  std::string measurement = "kovraf";
  friend bool operator==(const InfluxOutletSpec&, const InfluxOutletSpec&) = default;
};

// The MQTT brokers that take each row's values, the traps and the pushes.
struct MqttOutletSpec {
  // mqtt://[user@]host:port or mqtts://[user@]host:port, tried in turn
  std::vector<std::string> urls;
  std::string password;  // a secret: inline or password_file
  std::string ca_file;
  std::string prefix = "kovraf";
  std::string client_id;  // empty: one made from the host's and the list's names
  int version = 5;        // 5, or 4 for MQTT 3.1.1
  friend bool operator==(const MqttOutletSpec&, const MqttOutletSpec&) = default;
};

struct Outlets {
  std::string metrics;  // "ADDR:PORT" where Prometheus metrics are served; empty: none
  std::string csv;      // a file every sample is recorded to; empty: none
  // Where the network outlets keep what their peers have not acknowledged; empty: the
  // collector's state directory (the window asks).
  std::string spool;
  std::optional<InfluxOutletSpec> influx;
  std::optional<MqttOutletSpec> mqtt;
  friend bool operator==(const Outlets&, const Outlets&) = default;
};

struct WatchList {
  std::vector<ListedRow> rows;
  std::vector<ListedUser> users;
  Receivers receivers;
  Outlets outlets;
  // MIB folders and files, as written: relative to the list's folder unless absolute. The
  // window loads them to name what it shows.
  std::vector<std::string> mibs;
  friend bool operator==(const WatchList&, const WatchList&) = default;
};

struct LoadResult {
  std::optional<WatchList> list;  // nothing when it could not be loaded
  // Why not, naming the file, line and column: "site.yaml:4:7: unknown key "intervall"".
  std::string error;
};

// Reads and checks a list. Secrets files that it names are read relative to its folder; a
// file holding secrets (one of those, or the list itself when it has some) that group or
// others may read is refused, saying which file and how to fix it.
LoadResult LoadWatchList(const std::string& path);
// The same for a list's text; `path` names it in messages and places its secrets files.
LoadResult ParseWatchList(std::string_view text, const std::string& path);

// The list as YAML, with communities and passwords only when `with_secrets`.
std::string WatchListText(const WatchList& list, bool with_secrets);
// Writes WatchListText to `path`; with secrets, the file is created readable by its owner
// only (0600). False and the reason in `error` when it cannot be written.
bool SaveWatchList(const std::string& path, const WatchList& list, bool with_secrets,
                   std::string& error);

// What a list that loaded still lacks, one line each, e.g. for a v3 row whose user has no
// password in reach: "row "Uptime": SNMPv3 user "ops" has no password here". With the list's
// path, also the MIB paths it names that are not there.
std::vector<std::string> ListWarnings(const WatchList& list, std::string_view list_path = {});

}  // namespace komumikacna::watchlist
