// The rows of a watch list, read and checked.
#pragma once

#include <vector>

#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/watchlist/yaml_fields.h"

namespace komumikacna::watchlist {

// The list's "rows"; an SNMPv3 row must name one of `users`. False on a problem.
bool ReadRows(const Fields& list, const std::vector<ListedUser>& users,
              std::vector<ListedRow>& rows);

// The names a list gives SNMP versions, "v1", "v2c" and "v3", by their number on the wire.
const char* VersionName(int version);
// The port a row of this kind has when the list gives none (0 for a push row, which has none).
int DefaultPort(watch::SourceKind kind);
// Whether a Modbus function reads bits (coils, discrete inputs) rather than registers.
bool ReadsBits(int function);

}  // namespace komumikacna::watchlist
