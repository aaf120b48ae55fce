#include "komumikacna/watchlist/listed_user.h"

#include <algorithm>
#include <optional>
#include <string>

#include "komumikacna/watchlist/listed_secret.h"

namespace komumikacna::watchlist {
namespace {

// Stands in for a password that is not here, long enough for UserProblem to check the rest.
constexpr const char* kAbsentPassword = "absent-password";

template <typename Mode>
std::string ModeNames(const std::vector<Mode>& modes, std::string_view (*name)(Mode)) {
  std::string names;
  for (const Mode mode : modes) names.append(names.empty() ? "" : ", ").append(name(mode));
  return names;
}

// The protocol `key` names into `mode`; false on a name that is none of them.
template <typename Mode>
bool ReadMode(const Fields& fields, std::string_view key,
              std::optional<Mode> (*from_name)(std::string_view), const std::vector<Mode>& offered,
              std::string_view (*name)(Mode), std::string_view what, std::optional<Mode>& mode) {
  std::string text;
  if (!fields.Has(key)) return true;
  if (!fields.Text(key, text)) return false;
  mode = from_name(text);
  if (mode && std::find(offered.begin(), offered.end(), *mode) != offered.end()) return true;
  return fields.FailAtValue(
      key, Quoted(text) + " is not " + std::string(what) + " (" + ModeNames(offered, name) + ")");
}

// A password for `protocol` (e.g. "auth"): false when one is given without the protocol.
bool ReadPassword(const Fields& fields, const std::string& protocol, bool has_protocol,
                  std::string& password, bool& given) {
  const std::string key = protocol + "_password";
  const std::string file_key = key + "_file";
  if (!has_protocol && (fields.Has(key) || fields.Has(file_key))) {
    const std::string& there = fields.Has(key) ? key : file_key;
    return fields.FailAtKey(there, Quoted(there) + " needs " + Quoted(protocol));
  }
  return ReadSecret(fields, key, file_key, password, given);
}

bool ReadUser(const YAML::Node& node, ListSource& source, ListedUser& listed) {
  const std::optional<Fields> fields =
      Fields::Of(node, "a user",
                 {"name", "auth", "auth_password", "auth_password_file", "priv", "priv_password",
                  "priv_password_file"},
                 source);
  if (!fields) return false;
  snmp::UsmUser& user = listed.user;
  bool auth_given = false;
  bool priv_given = false;
  if (!fields->NeededText("name", user.Name) ||
      !ReadMode(*fields, "auth", &snmp::AuthFromName, snmp::OfferedAuthModes(), &snmp::AuthName,
                "an authentication protocol", user.Auth) ||
      !ReadPassword(*fields, "auth", user.Auth.has_value(), user.AuthPassword, auth_given) ||
      !ReadMode(*fields, "priv", &snmp::PrivFromName, snmp::OfferedPrivModes(), &snmp::PrivName,
                "a privacy protocol", user.Priv) ||
      !ReadPassword(*fields, "priv", user.Priv.has_value(), user.PrivPassword, priv_given)) {
    return false;
  }
  // A list saved without its secrets still loads: the user is checked for all but the
  // passwords it lacks, and its rows are said to lack them.
  listed.passwords_in_reach = (!user.Auth || auth_given) && (!user.Priv || priv_given);
  snmp::UsmUser checked = user;
  if (user.Auth && !auth_given) checked.AuthPassword = kAbsentPassword;
  if (user.Priv && !priv_given) checked.PrivPassword = kAbsentPassword;
  if (std::string problem = snmp::UserProblem(checked); !problem.empty()) {
    return source.Fail(node.Mark(), problem);
  }
  return true;
}

}  // namespace

bool ReadUsers(const Fields& list, std::vector<ListedUser>& users) {
  if (!list.Has("users")) return true;
  const YAML::Node& node = list.Value("users");
  if (!node.IsSequence()) return list.FailAtValue("users", "\"users\" must be a list");
  ListSource& source = list.source();
  for (const YAML::Node& entry : node) {
    ListedUser user;
    if (!ReadUser(entry, source, user)) return false;
    const bool twice = std::any_of(users.begin(), users.end(), [&](const ListedUser& other) {
      return other.user.Name == user.user.Name;
    });
    if (twice) {
      return source.Fail(entry.Mark(), "user " + Quoted(user.user.Name) + " is given twice");
    }
    users.push_back(std::move(user));
  }
  return true;
}

}  // namespace komumikacna::watchlist
