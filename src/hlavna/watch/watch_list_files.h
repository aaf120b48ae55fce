// What a watch list holds of the window and what the window takes from one: the Watch page's
// rows as listed rows, and the list's SNMPv3 users merged into the run's.
#pragma once

#include <vector>

#include "komumikacna/watchlist/watch_list.h"
#include "snmp/usm_users.h"

class WatchModel;

// The rows as shown, in their order; a row still named by its source is listed without a name,
// so that the list stays short and a renamed source keeps its default name.
std::vector<komumikacna::watchlist::ListedRow> ListedRows(const WatchModel& model);

// The run's users as listed (their passwords are all in reach).
std::vector<komumikacna::watchlist::ListedUser> ListedUsers(
    const std::vector<snmp::UsmUser>& users);

// The run's users with the listed ones whose passwords are in reach: a listed user replaces the
// run's user of the same name where it stands, the others are added at the end. A listed user
// without its passwords leaves the run's user of its name as it is.
std::vector<snmp::UsmUser> MergedUsers(
    const std::vector<snmp::UsmUser>& run,
    const std::vector<komumikacna::watchlist::ListedUser>& listed);
