// A community or password of a watch list: written in the list, or in a file the list names.
#pragma once

#include <string>
#include <string_view>

#include "komumikacna/watchlist/yaml_fields.h"

namespace komumikacna::watchlist {

// Reads `key` or the file that `file_key` names into `out`; `given` tells whether either key
// is there. False on a problem, which names the key's place and never the secret.
bool ReadSecret(const Fields& fields, std::string_view key, std::string_view file_key,
                std::string& out, bool& given);

}  // namespace komumikacna::watchlist
