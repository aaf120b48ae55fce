/*
 * Turns passwords into keys bound to one engine and uses them to authenticate and encrypt
 * messages. A password goes through PasswordToKey and LocalizeKey; the result either keys a
 * MessageAuthenticator or goes through PrivacyKey to ScopedPduCipher. A MAC that cannot be made
 * comes back empty and a cipher that cannot run as nullopt, so callers must look before using the
 * result. Fetched algorithms sit in function-local statics, made on first use and shared by later
 * calls.
 */
#include "snmp/usm_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <array>
#include <utility>

namespace snmp {
namespace {

constexpr std::size_t kPasswordSpan = 1048576;  // octets of repeated password hashed for Ku
constexpr std::size_t kSaltLength = 8;
constexpr std::size_t kDesBlock = 8;

const unsigned char* Octets(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

const EVP_MD* Digest(AuthModes mode) {
  switch (mode) {
    case AuthModes::AuthMD5:
      return EVP_md5();
    case AuthModes::AuthSHA1:
      return EVP_sha1();
    case AuthModes::AuthSHA224:
      return EVP_sha224();
    case AuthModes::AuthSHA256:
      return EVP_sha256();
    case AuthModes::AuthSHA384:
      return EVP_sha384();
    case AuthModes::AuthSHA512:
      return EVP_sha512();
  }
  // Only a value outside the enumerators gets here. SHA-1 matches the 12 octets MacLength falls
  // back to.
  return EVP_sha1();
}

// Hashes the pieces in order.
template <typename... Pieces>
std::string Hash(AuthModes mode, const Pieces&... pieces) {
  // The buffer fits the largest digest, and the length reported at the end trims it: 16 octets for
  // MD5, 64 for SHA-512.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, Digest(mode), nullptr);
  (EVP_DigestUpdate(context, Octets(pieces), pieces.size()), ...);
  EVP_DigestFinal_ex(context, digest.data(), &length);
  EVP_MD_CTX_free(context);
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return algorithm;
}

// Single DES lives in OpenSSL's legacy provider; a library context of its own keeps that
// provider away from everything else in the process.
class LegacyDes {
 public:
  // The members are initialised in declaration order, each from the one before. When the legacy
  // provider cannot be loaded the cipher stays null, and ScopedPduCipher then returns nothing for
  // DES.
  LegacyDes()
      : context_(OSSL_LIB_CTX_new()),
        provider_(OSSL_PROVIDER_load(context_, "legacy")),
        cipher_(provider_ != nullptr ? EVP_CIPHER_fetch(context_, "DES-CBC", nullptr) : nullptr) {}
  LegacyDes(const LegacyDes&) = delete;
  LegacyDes& operator=(const LegacyDes&) = delete;
  ~LegacyDes() {
    // Released in the reverse order of creation, because the cipher comes from the provider and
    // the provider lives in the library context.
    EVP_CIPHER_free(cipher_);
    if (provider_ != nullptr) OSSL_PROVIDER_unload(provider_);
    OSSL_LIB_CTX_free(context_);
  }
  const EVP_CIPHER* Cipher() const { return cipher_; }

 private:
  OSSL_LIB_CTX* context_;
  OSSL_PROVIDER* provider_;
  EVP_CIPHER* cipher_;
};

const EVP_CIPHER* Cipher(PrivModes mode) {
  static const LegacyDes des;
  static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CFB", nullptr);
  static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-CFB", nullptr);
  static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CFB", nullptr);
  switch (mode) {
    case PrivModes::PrivDES:
      return des.Cipher();
    case PrivModes::PrivAES:
      return aes128;
    case PrivModes::PrivAES192:
      return aes192;
    case PrivModes::PrivAES256:
      return aes256;
    case PrivModes::Priv3DES:
      return nullptr;
  }
  return nullptr;
}

std::optional<std::size_t> PrivacyKeyLength(PrivModes mode) {
  switch (mode) {
    case PrivModes::PrivDES:
      return 16;  // 8 key octets, then 8 of pre-IV
    case PrivModes::PrivAES:
      return 16;
    case PrivModes::PrivAES192:
      return 24;
    case PrivModes::PrivAES256:
      return 32;
    case PrivModes::Priv3DES:
      return std::nullopt;
  }
  return std::nullopt;
}

void AppendBigEndian(std::string& out, std::int32_t value) {
  // Shifting the unsigned form gives the two's complement octets whatever the sign; 258 becomes 00
  // 00 01 02.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

}  // namespace

std::size_t MacLength(AuthModes mode) {
  switch (mode) {
    case AuthModes::AuthMD5:
    case AuthModes::AuthSHA1:
      return 12;
    case AuthModes::AuthSHA224:
      return 16;
    case AuthModes::AuthSHA256:
      return 24;
    case AuthModes::AuthSHA384:
      return 32;
    case AuthModes::AuthSHA512:
      return 48;
  }
  return 12;
}

std::string PasswordToKey(AuthModes mode, std::string_view password) {
  // An empty password would keep the loop below from ever ending and make the modulo divide by
  // zero.
  if (password.empty()) return {};
  // Every 64-octet block starts at the password octet the running count reaches; a copy of the
  // password repeated past 64 octets holds each such block whole.
  constexpr std::size_t kBlock = 64;
  // A block starts at most at the password's last octet, so 64 octets plus one password length are
  // enough. With 10 octets the copy grows to 80; the second block starts at 64 % 10 = 4 and ends
  // before octet 68.
  std::string repeated;
  while (repeated.size() < kBlock + password.size()) repeated.append(password);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, Digest(mode), nullptr);
  for (std::size_t count = 0; count < kPasswordSpan; count += kBlock) {
    EVP_DigestUpdate(context, Octets(repeated) + count % password.size(), kBlock);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  EVP_MD_CTX_free(context);
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string LocalizeKey(AuthModes mode, std::string_view ku, std::string_view engine_id) {
  // Mixing in the engine id gives each engine a different key from the same password, so a key
  // taken from one agent does not open another.
  return Hash(mode, ku, engine_id, ku);
}

std::optional<std::string> PrivacyKey(AuthModes mode, PrivModes priv, std::string_view localized) {
  const std::optional<std::size_t> length = PrivacyKeyLength(priv);
  if (!length || localized.empty()) return std::nullopt;
  // A SHA-1 key of 20 octets for AES-256 takes one round: the hash of those 20 is appended to make
  // 40, which are cut to 32. Each further round hashes the whole key so far, not just the last
  // piece.
  std::string key(localized);
  while (key.size() < *length) key += Hash(mode, key);
  key.resize(*length);
  return key;
}

MessageAuthenticator::MessageAuthenticator(AuthModes mode, std::string_view key)
    : mode_(mode), keyed_(EVP_MAC_CTX_new(HmacAlgorithm())) {
  const char* digest = EVP_MD_get0_name(Digest(mode));
  // The length 0 tells OpenSSL to measure the digest name itself. The const_cast is there because
  // the constructor function takes a plain char pointer.
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end()};
  // A context that cannot be keyed is dropped, and the null pointer becomes the mark of failure:
  // Mac then returns an empty string and Verify false.
  if (keyed_ != nullptr && EVP_MAC_init(keyed_, Octets(key), key.size(), parameters) != 1) {
    EVP_MAC_CTX_free(keyed_);
    keyed_ = nullptr;
  }
}

// The source is left with a null context, so its destructor frees nothing and the context keeps a
// single owner.
MessageAuthenticator::MessageAuthenticator(MessageAuthenticator&& other) noexcept
    : mode_(other.mode_), keyed_(std::exchange(other.keyed_, nullptr)) {}

MessageAuthenticator& MessageAuthenticator::operator=(MessageAuthenticator&& other) noexcept {
  // Swapping hands the old context to the other object, whose destructor frees it.
  std::swap(mode_, other.mode_);
  std::swap(keyed_, other.keyed_);
  return *this;
}

MessageAuthenticator::~MessageAuthenticator() { EVP_MAC_CTX_free(keyed_); }

std::string MessageAuthenticator::Mac(std::string_view message) const {
  if (keyed_ == nullptr) return {};
  // Updating and finishing use up a context, so the work is done on a duplicate and keyed_ stays
  // ready for the next message.
  EVP_MAC_CTX* context = EVP_MAC_CTX_dup(keyed_);
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  std::size_t length = 0;
  const bool made = context != nullptr &&
                    EVP_MAC_update(context, Octets(message), message.size()) == 1 &&
                    EVP_MAC_final(context, mac.data(), &length, mac.size()) == 1;
  EVP_MAC_CTX_free(context);
  // A digest shorter than the truncated length would let the buffer's zero filler pass as MAC
  // octets. For SHA-256 the 32 octets made are cut to 24.
  if (!made || length < MacLength(mode_)) return {};
  return std::string(reinterpret_cast<const char*>(mac.data()), MacLength(mode_));
}

bool MessageAuthenticator::Verify(std::string_view message, std::string_view mac) const {
  if (mac.size() != MacLength(mode_)) return false;
  const std::string expected = Mac(message);
  // The size is compared first because a failed Mac is empty, and CRYPTO_memcmp would otherwise
  // read past its end.
  return expected.size() == mac.size() &&
         CRYPTO_memcmp(expected.data(), mac.data(), mac.size()) == 0;
}

std::optional<std::string> ScopedPduCipher(PrivModes mode, std::string_view key,
                                           const PrivacySalt& salt, std::string_view data,
                                           bool encrypt) {
  const EVP_CIPHER* cipher = Cipher(mode);
  const std::optional<std::size_t> key_length = PrivacyKeyLength(mode);
  // The key must have exactly the cipher's length, since OpenSSL reads as many octets as the
  // cipher needs from a bare pointer. The same goes for the salt, which is indexed and appended
  // below to build the vector.
  if (cipher == nullptr || !key_length || key.size() != *key_length ||
      salt.salt.size() != kSaltLength) {
    return std::nullopt;
  }
  std::string iv;
  std::string_view cipher_key = key;
  std::string padded;
  if (mode == PrivModes::PrivDES) {
    if (data.size() % kDesBlock != 0) {
      if (!encrypt) return std::nullopt;
      padded.assign(data);
      // Rounds up to whole blocks: 13 octets become (13 + 7) / 8 * 8 = 16. The view then points
      // into padded, which is why that string is declared outside this branch.
      padded.resize((data.size() + kDesBlock - 1) / kDesBlock * kDesBlock, '\0');
      data = padded;
    }
    cipher_key = key.substr(0, kDesBlock);
    // The last 8 octets of the 16-octet key serve as the pre-IV and are XORed with the salt; only
    // the first 8 reach the cipher as its key.
    for (std::size_t i = 0; i < kDesBlock; ++i)
      iv += static_cast<char>(key[kDesBlock + i] ^ salt.salt[i]);
  } else {
    // Boots, time and salt make 4 + 4 + 8 = 16 octets, one AES block. Decryption needs the very
    // boots and time that the message carries.
    AppendBigEndian(iv, salt.engine_boots);
    AppendBigEndian(iv, salt.engine_time);
    iv.append(salt.salt);
  }
  // One spare block, as OpenSSL may ask for that much room beyond the input; the real length is
  // set at the end.
  std::string out(data.size() + kDesBlock, '\0');
  auto* out_octets = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int final_written = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  // Padding is turned off because DES data is already in whole blocks, and OpenSSL would otherwise
  // add a block when encrypting and expect one when decrypting. The chain stops at the first
  // failing call, and the context is freed either way.
  const bool done = context != nullptr &&
                    EVP_CipherInit_ex2(context, cipher, Octets(cipher_key), Octets(iv),
                                       encrypt ? 1 : 0, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                    EVP_CipherUpdate(context, out_octets, &written, Octets(data),
                                     static_cast<int>(data.size())) == 1 &&
                    EVP_CipherFinal_ex(context, out_octets + written, &final_written) == 1;
  EVP_CIPHER_CTX_free(context);
  if (!done) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

}  // namespace snmp
