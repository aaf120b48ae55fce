// The keys of the configured SNMPv3 users, made as messages need them and kept: the password
// hash (about a megabyte of hashing) once per user, the localized keys once per user and
// engine. A changed user list starts the cache afresh.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "snmp/usm_security.h"
#include "snmp/usm_users.h"

namespace snmp {

// Owned by one receiver thread; reads the list once per message whose user it looks up.
class UsmKeyCache : public UsmKeySource {
 public:
  explicit UsmKeyCache(const UsmUserList& users);
  const UsmUserKeys* KeysFor(std::string_view user, std::string_view engine_id) override;

 private:
  struct PasswordKeys {
    std::string auth;  // Ku of the authentication password
    std::string priv;  // Ku of the privacy password, under the authentication hash
  };

  const UsmUserList& users_;
  UsmUserSnapshot snapshot_;
  std::unordered_map<std::string, const UsmUser*> by_name_;
  std::unordered_map<std::string, PasswordKeys> password_keys_;  // by user name
  std::unordered_map<std::string, UsmUserKeys> localized_;       // by user and engine id
  std::string lookup_;                                           // key of the last look-up
};

}  // namespace snmp
