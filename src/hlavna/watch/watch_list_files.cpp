/*
 * Turns the Watch page's rows and SNMPv3 users into watch list entries, and folds a list's users
 * back into the run's; everything is copied, so neither the model nor the arguments change.
 */
#include "hlavna/watch/watch_list_files.h"

#include <algorithm>

#include "hlavna/watch/watch_model.h"
#include "komumikacna/watch/watch_row.h"

using komumikacna::watchlist::ListedRow;
using komumikacna::watchlist::ListedUser;

std::vector<ListedRow> ListedRows(const WatchModel& model) {
  std::vector<ListedRow> rows;
  rows.reserve(model.Count());
  for (std::size_t position = 0; position < model.Count(); ++position) {
    const WatchRow& row = model.At(position);
    ListedRow listed;
    // WatchPage::ReplaceRows renames a row only when the listed name is not empty, so a name left
    // out here comes back as the default.
    if (row.name != komumikacna::watch::DefaultName(row.request)) listed.name = row.name;
    listed.units = row.units;
    listed.request = row.request;
    listed.interval_ms = row.interval_ms;
    listed.scale = row.scale;
    listed.offset = row.offset;
    rows.push_back(std::move(listed));
  }
  return rows;
}

std::vector<ListedUser> ListedUsers(const std::vector<snmp::UsmUser>& users) {
  std::vector<ListedUser> listed;
  listed.reserve(users.size());
  for (const snmp::UsmUser& user : users) listed.push_back({user, true});
  return listed;
}

std::vector<snmp::UsmUser> MergedUsers(const std::vector<snmp::UsmUser>& run,
                                       const std::vector<ListedUser>& listed) {
  std::vector<snmp::UsmUser> merged = run;
  for (const ListedUser& entry : listed) {
    if (!entry.passwords_in_reach) continue;
    // The search also covers users appended earlier in this loop, so of two listed entries with
    // one name the later wins.
    const auto same = std::find_if(merged.begin(), merged.end(), [&](const snmp::UsmUser& user) {
      return user.Name == entry.user.Name;
    });
    if (same != merged.end()) {
      *same = entry.user;
    } else {
      merged.push_back(entry.user);
    }
  }
  return merged;
}
