// Incoming SNMPv3 messages under the User-based Security Model (RFC 3414 3.2): the keys of
// the configured users, the MAC checked over the whole message, the scoped PDU decrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/usm_crypto.h"
#include "snmp/usm_types.h"

namespace snmp {

// The keys of one configured user, localized for one authoritative engine.
struct UsmUserKeys {
  std::optional<AuthModes> auth;
  std::optional<MessageAuthenticator> authenticator;  // with `auth`
  std::optional<PrivModes> priv;
  std::string priv_key;  // empty without a privacy password
};

// Where the keys of a message's user come from; nothing for a user that is not configured.
class UsmKeySource {
 public:
  virtual ~UsmKeySource() = default;
  virtual const UsmUserKeys* KeysFor(std::string_view user, std::string_view engine_id) = 0;
};

// The protected parts of one SNMPv3 message, as views into its octets.
struct UsmProtectedParts {
  SecurityLevel level = SecurityLevel::NoAuthNoPriv;
  std::string_view message;           // the whole message, which the MAC covers
  std::optional<std::size_t> mac_at;  // offset of the MAC's octets in `message`
  std::string_view mac;
  std::string_view engine_id;
  std::string_view user;
  PrivacySalt salt;
  std::string_view encrypted;  // authPriv: the encryptedPDU's octets
};

// What came of checking a message: a failure reason, or the outcome, the protocols used and,
// for authPriv, the scoped PDU element (a view into `plaintext`).
struct UsmVerdict {
  std::string failure;
  UsmOutcome outcome = UsmOutcome::NotAuthenticated;
  std::optional<AuthModes> auth;
  std::optional<PrivModes> priv;
  std::string_view scoped_pdu;
};

// Checks and, for authPriv, decrypts into `plaintext` (a buffer the caller reuses). Without
// a key source no user is configured.
UsmVerdict Unprotect(const UsmProtectedParts& parts, UsmKeySource* keys, std::string& plaintext);

}  // namespace snmp
