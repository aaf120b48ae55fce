// The cryptography of the User-based Security Model, over libcrypto: keys from passwords
// (RFC 3414 A.2, RFC 7860), message authentication codes, and the scoped PDU's cipher
// (RFC 3414 8.1, RFC 3826).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/usm_types.h"

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace snmp {

// Octets of the authentication parameters: the MAC truncated to 12 (MD5, SHA-1), 16, 24, 32
// or 48 (SHA-224 to SHA-512).
std::size_t MacLength(AuthModes mode);

// Ku: the password repeated over 1,048,576 octets and hashed. The password must not be empty.
std::string PasswordToKey(AuthModes mode, std::string_view password);
// Kul: the hash of Ku, the authoritative engine id and Ku again.
std::string LocalizeKey(AuthModes mode, std::string_view ku, std::string_view engine_id);
// The privacy key a cipher takes from a localized key: DES its first 16 octets (key and
// pre-IV), AES its first 16, 24 or 32. A hash shorter than that is extended by appending the
// hash of the key so far. Nothing for a cipher this system does not decrypt.
std::optional<std::string> PrivacyKey(AuthModes mode, PrivModes priv, std::string_view localized);

// HMAC under one localized key; the key schedule is made once and copied for each message.
class MessageAuthenticator {
 public:
  MessageAuthenticator(AuthModes mode, std::string_view key);
  MessageAuthenticator(MessageAuthenticator&&) noexcept;
  MessageAuthenticator& operator=(MessageAuthenticator&&) noexcept;
  ~MessageAuthenticator();

  // The truncated MAC of the message, which carries zeros where the MAC goes.
  std::string Mac(std::string_view message) const;
  // Compares in constant time; a MAC of another length never matches.
  bool Verify(std::string_view message, std::string_view mac) const;

 private:
  AuthModes mode_;
  EVP_MAC_CTX* keyed_ = nullptr;
};

// The msgPrivacyParameters and the engine clock that make the initial vector.
struct PrivacySalt {
  std::string_view salt;  // 8 octets
  std::int32_t engine_boots = 0;
  std::int32_t engine_time = 0;
};

// Encrypts or decrypts a scoped PDU under a key from PrivacyKey. DES gives whole 8-octet
// blocks, padding what it encrypts with zeros (RFC 3414 8.1.1.2), and decrypts only whole
// blocks; AES any length. Nothing when the salt is not 8 octets, DES data to decrypt is not
// whole blocks or the cipher is not one this system has.
std::optional<std::string> ScopedPduCipher(PrivModes mode, std::string_view key,
                                           const PrivacySalt& salt, std::string_view data,
                                           bool encrypt);

}  // namespace snmp
