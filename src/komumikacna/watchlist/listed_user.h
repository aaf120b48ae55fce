// The SNMPv3 users of a watch list, read and checked.
#pragma once

#include <vector>

#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/watchlist/yaml_fields.h"

namespace komumikacna::watchlist {

// The list's "users", each checked by snmp::UserProblem as far as its passwords are here;
// false on a problem.
bool ReadUsers(const Fields& list, std::vector<ListedUser>& users);

}  // namespace komumikacna::watchlist
