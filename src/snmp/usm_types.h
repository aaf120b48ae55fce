// The User-based Security Model's own types (RFC 3414): what a message's flags say, the
// protocols a user may have, and what checking a message came to. The message record and the
// USM code both build on them, neither on the other.
#pragma once

#include <cstdint>

namespace snmp {

// An SNMPv3 message's security model number for USM, and its msgFlags bits (RFC 3412 6.4).
inline constexpr std::int32_t kUserSecurityModel = 3;
inline constexpr unsigned kFlagAuth = 0x01;
inline constexpr unsigned kFlagPriv = 0x02;
inline constexpr unsigned kFlagReportable = 0x04;

enum class SecurityLevel { NoAuthNoPriv, AuthNoPriv, AuthPriv };
// USM protocols: HMAC-MD5-96 and HMAC-SHA-96 (RFC 3414), HMAC-SHA-2 (RFC 7860); DES-CBC
// (RFC 3414), AES-128-CFB (RFC 3826, "PrivAES") and AES-192/256-CFB with the key extended as
// draft-blumenthal-aes-usm-04 does. Priv3DES is not decrypted.
enum class AuthModes { AuthMD5, AuthSHA1, AuthSHA224, AuthSHA256, AuthSHA384, AuthSHA512 };
enum class PrivModes { PrivDES, Priv3DES, PrivAES, PrivAES192, PrivAES256 };

// What the User-based Security Model made of a decoded SNMPv3 message.
enum class UsmOutcome {
  NotAuthenticated,   // noAuthNoPriv: it claims no protection
  Authenticated,      // its MAC matched a configured user's key (and it was decrypted)
  UserNotConfigured,  // authNoPriv from a user that is not configured: shown unverified
  NoAuthPassword,     // authNoPriv from a configured user without authentication
};

}  // namespace snmp
