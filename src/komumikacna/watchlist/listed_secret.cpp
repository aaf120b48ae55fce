/*
 * Takes a secret either straight from the list or from the file it names, refusing both at once;
 * with neither key, it succeeds and leaves `out` untouched.
 */
#include "komumikacna/watchlist/listed_secret.h"

#include <optional>

#include "komumikacna/watchlist/secrets_file.h"

namespace komumikacna::watchlist {

bool ReadSecret(const Fields& fields, std::string_view key, std::string_view file_key,
                std::string& out, bool& given) {
  given = fields.Has(key) || fields.Has(file_key);
  if (!fields.NotBoth(key, file_key)) return false;
  if (fields.Has(key)) {
    // Makes Read in watch_list.cpp check the list file's own permissions. A secret in a separate
    // file leaves this unset, since ReadSecretsFile checks that file's mode itself.
    fields.source().holds_secrets = true;
    return fields.Text(key, out);
  }
  if (!fields.Has(file_key)) return true;
  std::string named;
  if (!fields.Text(file_key, named)) return false;
  if (named.empty()) return fields.FailAtValue(file_key, Quoted(file_key) + " is empty");
  std::string error;
  std::optional<std::string> secret = ReadSecretsFile(fields.source().Beside(named), error);
  if (!secret) return fields.FailAtValue(file_key, error);
  out = std::move(*secret);
  return true;
}

}  // namespace komumikacna::watchlist
