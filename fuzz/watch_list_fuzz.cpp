// libFuzzer target: a watch list's text, as a person may write it, read from a fresh folder
// (so that the secrets files it names are not there). Whatever loads is written back and read
// again: with its secrets, as the same list; without them, with the same users, rows and
// receivers less their secrets.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "komumikacna/settings.h"
#include "komumikacna/watchlist/watch_list.h"

namespace {

using komumikacna::watchlist::LoadResult;
using komumikacna::watchlist::ParseWatchList;
using komumikacna::watchlist::WatchList;
using komumikacna::watchlist::WatchListText;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// An empty folder of this run, gone when the run ends.
class FreshFolder {
 public:
  FreshFolder() {
    char pattern[] = "/tmp/watch_list_fuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) __builtin_trap();
    path_ = pattern;
  }
  ~FreshFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& ListPath() {
  static const FreshFolder folder;
  static const std::string path = folder.path() + "/site.yaml";
  return path;
}

// What a list saved without its secrets has of users and rows: no passwords (a user that names
// a protocol is then out of reach of one), and the preset community for SNMPv1 and v2c rows.
WatchList WithoutSecrets(WatchList list) {
  for (auto& listed : list.users) {
    listed.user.AuthPassword.clear();
    listed.user.PrivPassword.clear();
    listed.passwords_in_reach = !listed.user.Auth && !listed.user.Priv;
  }
  for (auto& row : list.rows) {
    if (row.request.kind == komumikacna::watch::SourceKind::Snmp && row.request.snmp.version != 3) {
      row.request.snmp.community = komumikacna::DefaultReadCommunity();
    }
  }
  if (auto& influx = list.outlets.influx) {
    influx->password.clear();
    influx->token.clear();
  }
  if (auto& mqtt = list.outlets.mqtt) mqtt->password.clear();
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const LoadResult loaded = ParseWatchList(text, ListPath());
  Check(loaded.list.has_value() == loaded.error.empty());
  if (!loaded.list) return 0;

  const LoadResult again = ParseWatchList(WatchListText(*loaded.list, true), ListPath());
  Check(again.list.has_value() && *again.list == *loaded.list);

  // Saved without its secrets it loads again, the same but for them.
  const LoadResult bare = ParseWatchList(WatchListText(*loaded.list, false), ListPath());
  Check(bare.list.has_value());
  const WatchList expected = WithoutSecrets(*loaded.list);
  Check(bare.list->users == expected.users && bare.list->rows == expected.rows);
  Check(bare.list->receivers == expected.receivers && bare.list->outlets == expected.outlets);
  return 0;
}
