#include "komumikacna/watchlist/watch_list.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "komumikacna/watch/watch_row.h"
#include "komumikacna/watchlist/listed_outlets.h"
#include "komumikacna/watchlist/listed_row.h"
#include "komumikacna/watchlist/listed_user.h"
#include "komumikacna/watchlist/secrets_file.h"
#include "komumikacna/watchlist/yaml_fields.h"

namespace komumikacna::watchlist {
namespace {

constexpr std::size_t kLargestList = 4 << 20;  // far beyond a list written by hand

bool ReadPort(const Fields& receivers, std::string_view key, std::optional<int>& port) {
  if (!receivers.Has(key)) return true;
  const std::optional<Fields> fields = Fields::Of(receivers, key, {"port"});
  int value = 0;
  if (!fields || !fields->Need("port") || !fields->Int("port", 1, 65535, value)) return false;
  port = value;
  return true;
}

bool ReadReceivers(const Fields& list, Receivers& receivers) {
  if (!list.Has("receivers")) return true;
  const std::optional<Fields> fields = Fields::Of(list, "receivers", {"traps", "pushes"});
  return fields && ReadPort(*fields, "traps", receivers.trap_port) &&
         ReadPort(*fields, "pushes", receivers.push_port);
}

// The list in `text`; `own_mode`, when known, is refused for a list holding secrets.
LoadResult Read(std::string_view text, const std::string& path, std::optional<unsigned> own_mode) {
  ListSource source(path);
  std::vector<YAML::Node> documents;
  try {
    documents = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& error) {
    source.Fail(error.mark, error.msg);
    return {std::nullopt, source.problem()};
  }
  if (documents.size() > 1) {
    source.Fail(documents[1].Mark(), "a watch list is one YAML document");
    return {std::nullopt, source.problem()};
  }
  const YAML::Node root = documents.empty() ? YAML::Node() : documents[0];
  WatchList list;
  std::optional<Fields> fields;
  if (root.IsMap()) {
    fields = Fields::Of(root, "a watch list", {"users", "rows", "receivers", "outlets"}, source);
  } else {
    source.Fail(root.Mark(), "a watch list is a map of users, rows, receivers and outlets");
  }
  if (!fields || !ReadUsers(*fields, list.users) || !ReadRows(*fields, list.users, list.rows) ||
      !ReadReceivers(*fields, list.receivers) || !ReadOutlets(*fields, list.outlets)) {
    return {std::nullopt, source.problem()};
  }
  if (own_mode && source.holds_secrets) {
    if (std::string problem = TooOpenProblem(path, *own_mode); !problem.empty()) {
      return {std::nullopt, problem};
    }
  }
  return {std::move(list), {}};
}

// The fields of a request, all of them, to compare.
auto Tied(const watch::WatchRequest& r) {
  return std::tie(r.kind, r.host, r.port, r.function, r.register_address, r.length, r.format,
                  r.order, r.oid, r.snmp.version, r.snmp.community, r.snmp.user, r.element);
}

}  // namespace

bool operator==(const ListedRow& a, const ListedRow& b) {
  return a.name == b.name && Tied(a.request) == Tied(b.request) && a.interval_ms == b.interval_ms &&
         a.scale == b.scale && a.offset == b.offset;
}

LoadResult LoadWatchList(const std::string& path) {
  std::string error;
  const std::optional<FileText> file = ReadTextFile(path, kLargestList, error);
  if (!file) return {std::nullopt, error};
  return Read(file->text, path, file->mode);
}

LoadResult ParseWatchList(std::string_view text, const std::string& path) {
  return Read(text, path, std::nullopt);
}

std::vector<std::string> ListWarnings(const WatchList& list) {
  std::vector<std::string> warnings;
  for (const ListedRow& row : list.rows) {
    if (row.request.kind != watch::SourceKind::Snmp || row.request.snmp.version != 3) continue;
    const auto user = std::find_if(list.users.begin(), list.users.end(), [&](const ListedUser& u) {
      return u.user.Name == row.request.snmp.user;
    });
    const std::string name = row.name.empty() ? watch::DefaultName(row.request) : row.name;
    const std::string prefix =
        "row " + Quoted(name) + ": SNMPv3 user " + Quoted(row.request.snmp.user);
    if (user == list.users.end()) {
      warnings.push_back(prefix + " is not in the list");
    } else if (!user->passwords_in_reach) {
      warnings.push_back(prefix + " has no password here");
    }
  }
  const std::vector<std::string> outlets = OutletWarnings(list.outlets);
  warnings.insert(warnings.end(), outlets.begin(), outlets.end());
  return warnings;
}

}  // namespace komumikacna::watchlist
