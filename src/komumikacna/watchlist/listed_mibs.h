// The MIB folders and files a watch list names, read and checked; the window loads them so
// that its rows and traps read by name. kovraf-collect reads them too but has no use for them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "komumikacna/watchlist/yaml_fields.h"

namespace komumikacna::watchlist {

// The list's "mibs": paths as written, each once; false on a problem.
bool ReadMibs(const Fields& list, std::vector<std::string>& mibs);

// The paths of `mibs` that are not there, seen from the list at `list_path`, for ListWarnings.
std::vector<std::string> MibWarnings(const std::vector<std::string>& mibs,
                                     std::string_view list_path);

}  // namespace komumikacna::watchlist
