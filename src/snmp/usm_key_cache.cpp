/*
 * Answers which keys a user has for an engine, building them on the first request and serving them
 * from a map afterwards. The name index, password hashes and localized keys all belong to one
 * snapshot of the user list and are dropped together when the list yields a different one.
 */
#include "snmp/usm_key_cache.h"

namespace snmp {
namespace {

// Engine ids come from the network: a flood of made-up ones must not grow the cache forever.
constexpr std::size_t kMostLocalizedKeys = 4096;

}  // namespace

UsmKeyCache::UsmKeyCache(const UsmUserList& users) : users_(users) {}

const UsmUserKeys* UsmKeyCache::KeysFor(std::string_view user, std::string_view engine_id) {
  UsmUserSnapshot now = users_.Get();
  if (now != snapshot_) {
    // The name index points into the snapshot's entries, so the snapshot is held here and the
    // index rebuilt with it.
    snapshot_ = std::move(now);
    by_name_.clear();
    password_keys_.clear();
    localized_.clear();
    for (const UsmUser& entry : *snapshot_) by_name_.emplace(entry.Name, &entry);
  }
  lookup_.assign(user);
  const auto named = by_name_.find(lookup_);
  if (named == by_name_.end()) return nullptr;
  const UsmUser& entry = *named->second;

  // The user name's length first, so that no user and engine pair reads as another.
  lookup_ = std::to_string(user.size());
  // User "ab" with engine "c" gives "2:abc", while "a" with "bc" gives "1:abc".
  lookup_.append(":").append(user).append(engine_id);
  if (const auto known = localized_.find(lookup_); known != localized_.end()) return &known->second;
  // The password hashes are kept, so refilling costs only the cheap localizing step.
  if (localized_.size() >= kMostLocalizedKeys) localized_.clear();

  UsmUserKeys keys;
  keys.auth = entry.Auth;
  keys.priv = entry.Priv;
  if (entry.Auth && !entry.AuthPassword.empty()) {
    auto [hashed, fresh] = password_keys_.try_emplace(entry.Name);
    if (fresh) {
      hashed->second.auth = PasswordToKey(*entry.Auth, entry.AuthPassword);
      if (entry.Priv && !entry.PrivPassword.empty()) {
        // The privacy password is hashed with the authentication algorithm, as USM defines no hash
        // for privacy alone.
        hashed->second.priv = PasswordToKey(*entry.Auth, entry.PrivPassword);
      }
    }
    keys.authenticator.emplace(*entry.Auth,
                               LocalizeKey(*entry.Auth, hashed->second.auth, engine_id));
    if (entry.Priv && !hashed->second.priv.empty()) {
      keys.priv_key = PrivacyKey(*entry.Auth, *entry.Priv,
                                 LocalizeKey(*entry.Auth, hashed->second.priv, engine_id))
                          .value_or(std::string());
    }
  }
  // Adding entries does not move the others in an unordered_map, so the pointer holds until a
  // later call clears the map.
  return &localized_.emplace(lookup_, std::move(keys)).first->second;
}

}  // namespace snmp
