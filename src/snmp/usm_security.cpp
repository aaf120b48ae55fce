#include "snmp/usm_security.h"

namespace snmp {
namespace {

constexpr unsigned char kSequenceTag = 0x30;
constexpr unsigned char kOctetStringTag = 0x04;
constexpr std::size_t kCipherBlock = 8;  // DES pads to it; at most this much follows the PDU

const char kAuthenticationFailed[] = "authentication failed (wrong password or altered message)";
const char kCannotDecrypt[] = "cannot decrypt (wrong privacy password)";
const char kNoPrivacyPassword[] = "no privacy password for an encrypted message";

// The scoped PDU element at the start of decrypted octets: a SEQUENCE whose content starts
// with the context engine id's OCTET STRING and that ends within the last cipher block.
// Octets decrypted under a wrong key pass this by chance about once in two million.
std::optional<std::string_view> ScopedPduElement(std::string_view plain) {
  if (plain.size() < 4 || static_cast<unsigned char>(plain[0]) != kSequenceTag) return std::nullopt;
  std::size_t header = 2;
  std::size_t length = static_cast<unsigned char>(plain[1]);
  if (length >= 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || plain.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i)
      length = (length << 8) | static_cast<unsigned char>(plain[2 + i]);
    header += count;
  }
  if (length > plain.size() - header || plain.size() - header - length >= kCipherBlock ||
      length == 0 || static_cast<unsigned char>(plain[header]) != kOctetStringTag) {
    return std::nullopt;
  }
  return plain.substr(0, header + length);
}

bool MacMatches(const UsmProtectedParts& parts, const MessageAuthenticator& authenticator) {
  if (!parts.mac_at || *parts.mac_at + parts.mac.size() > parts.message.size()) return false;
  std::string zeroed(parts.message);
  zeroed.replace(*parts.mac_at, parts.mac.size(), parts.mac.size(), '\0');
  return authenticator.Verify(zeroed, parts.mac);
}

UsmVerdict Failure(std::string reason) {
  UsmVerdict verdict;
  verdict.failure = std::move(reason);
  return verdict;
}

}  // namespace

UsmVerdict Unprotect(const UsmProtectedParts& parts, UsmKeySource* keys, std::string& plaintext) {
  UsmVerdict verdict;
  if (parts.level == SecurityLevel::NoAuthNoPriv) return verdict;
  const UsmUserKeys* user = keys != nullptr ? keys->KeysFor(parts.user, parts.engine_id) : nullptr;
  const bool private_message = parts.level == SecurityLevel::AuthPriv;
  if (user == nullptr) {
    if (private_message) return Failure("unknown user \"" + std::string(parts.user) + "\"");
    verdict.outcome = UsmOutcome::UserNotConfigured;
    return verdict;
  }
  if (!user->authenticator) {
    if (private_message) return Failure(kNoPrivacyPassword);
    verdict.outcome = UsmOutcome::NoAuthPassword;
    return verdict;
  }
  if (!MacMatches(parts, *user->authenticator)) return Failure(kAuthenticationFailed);
  verdict.outcome = UsmOutcome::Authenticated;
  verdict.auth = user->auth;
  if (!private_message) return verdict;

  if (!user->priv || user->priv_key.empty()) return Failure(kNoPrivacyPassword);
  std::optional<std::string> decrypted =
      ScopedPduCipher(*user->priv, user->priv_key, parts.salt, parts.encrypted, false);
  if (!decrypted) return Failure(kCannotDecrypt);
  plaintext = std::move(*decrypted);
  const std::optional<std::string_view> scoped = ScopedPduElement(plaintext);
  if (!scoped) return Failure(kCannotDecrypt);
  verdict.priv = user->priv;
  verdict.scoped_pdu = *scoped;
  return verdict;
}

}  // namespace snmp
