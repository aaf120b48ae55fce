// Finding nodes of the MIB tree by a piece of their name, case aside: those whose descriptor
// starts with it first, then those that only contain it, each group in alphabetical order.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "snmp/mib/mib_database.h"

std::vector<snmp::mib::NodeId> FindNodes(const snmp::mib::Database& database, std::string_view text,
                                         std::size_t limit);
