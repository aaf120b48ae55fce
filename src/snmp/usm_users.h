// The SNMPv3 users of this run: whose notifications the trap receiver verifies and decrypts.
// Given on the command line or in the users dialog; nothing is stored between runs.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/usm_types.h"

namespace snmp {

struct UsmUser {
  std::string Name;
  std::optional<AuthModes> Auth;  // none: the user sends noAuthNoPriv only
  std::string AuthPassword;
  std::optional<PrivModes> Priv;  // none, or privacy on top of authentication
  std::string PrivPassword;
  friend bool operator==(const UsmUser&, const UsmUser&) = default;
};

using UsmUserSnapshot = std::shared_ptr<const std::vector<UsmUser>>;

// The list one thread replaces while receivers read it; a reader takes the whole list as it is
// at that moment, once per datagram, so a change applies from the next message on.
class UsmUserList {
 public:
  UsmUserList();
  UsmUserSnapshot Get() const;
  // The user of this name in the list as it is now, or nothing.
  std::optional<UsmUser> Find(std::string_view name) const;
  void Set(std::vector<UsmUser> users);

 private:
  std::atomic<UsmUserSnapshot> users_;
};

// The users of this run.
UsmUserList& SnmpV3Users();

// The names shown and accepted: "MD5", "SHA-1" ... "SHA-512"; "DES", "AES-128" ... "AES-256".
std::string_view AuthName(AuthModes mode);
std::string_view PrivName(PrivModes mode);
// Every protocol a user may be given, in the order they are offered.
const std::vector<AuthModes>& OfferedAuthModes();
const std::vector<PrivModes>& OfferedPrivModes();
// A name in any letter case; also "SHA" for SHA-1 and "AES" for AES-128, as net-snmp's tools
// write them, and the names without their hyphen.
std::optional<AuthModes> AuthFromName(std::string_view name);
std::optional<PrivModes> PrivFromName(std::string_view name);

// What is wrong with a user entry, or empty when it can be used: a name of 1 to 32 octets,
// a password for each protocol, privacy only with authentication. Never repeats a password.
std::string UserProblem(const UsmUser& user);
// UserProblem of each user, then a name given twice.
std::string ListProblem(const std::vector<UsmUser>& users);

// One --snmpv3-user value, NAME[:AUTH:AUTHPASS[:PRIV:PRIVPASS]]; the privacy password takes
// the rest of the value, colons included. Nothing and the reason in `problem` when malformed.
std::optional<UsmUser> ParseUserOption(std::string_view value, std::string& problem);

}  // namespace snmp
