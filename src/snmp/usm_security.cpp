#include "snmp/usm_security.h"

namespace snmp {
namespace {

constexpr unsigned char kSequenceTag = 0x30;
constexpr unsigned char kOctetStringTag = 0x04;

const char kAuthenticationFailed[] = "authentication failed (wrong password or altered message)";
const char kCannotDecrypt[] = "cannot decrypt (wrong privacy password)";
const char kNoPrivacyPassword[] = "no privacy password for an encrypted message";

// The element at the start of `data`: its tag and its whole octets, when its definite length
// fits in `data`.
struct Element {
  unsigned char tag = 0;
  std::string_view whole;
  std::string_view content;
};

std::optional<Element> ElementAt(std::string_view data) {
  if (data.size() < 2) return std::nullopt;
  std::size_t header = 2;
  std::size_t length = static_cast<unsigned char>(data[1]);
  if (length >= 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || data.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i)
      length = (length << 8) | static_cast<unsigned char>(data[2 + i]);
    header += count;
  }
  if (length > data.size() - header) return std::nullopt;
  return Element{static_cast<unsigned char>(data[0]), data.substr(0, header + length),
                 data.substr(header, length)};
}

// The scoped PDU element at the start of decrypted octets: a SEQUENCE whose content starts
// with the context engine id and the context name. It ends where its own length says; what
// follows (a cipher's padding, of any length and content) is not read, as agents and receivers
// do. Octets decrypted under a wrong key pass these checks by chance almost never. The PDU
// after the two is not judged here: a message its user protects is verified and decrypted
// whatever it carries, and the PDU is read as any PDU is.
std::optional<std::string_view> ScopedPduElement(std::string_view plain) {
  const std::optional<Element> scoped = ElementAt(plain);
  if (!scoped || scoped->tag != kSequenceTag) return std::nullopt;
  std::string_view rest = scoped->content;
  const std::optional<Element> engine = ElementAt(rest);
  if (!engine || engine->tag != kOctetStringTag) return std::nullopt;
  rest.remove_prefix(engine->whole.size());
  const std::optional<Element> context = ElementAt(rest);
  if (!context || context->tag != kOctetStringTag) return std::nullopt;
  return scoped->whole;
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
