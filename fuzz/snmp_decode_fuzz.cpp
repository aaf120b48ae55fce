// Decode of the SNMP message record on arbitrary datagrams, with and without configured
// SNMPv3 users; arbitrary octets as the PDU of an authenticated and encrypted message, which
// is always verified and decrypted; and our own encoding of arbitrary value texts read back by
// Decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/snmp_message.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_users.h"
#include "usm_test_message.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameFields(const snmp::SnmpMessage& a, const snmp::SnmpMessage& b) {
  if (a.Version != b.Version || a.Community != b.Community || a.PDUType != b.PDUType ||
      a.ErrorStatus != b.ErrorStatus || a.ErrorIndex != b.ErrorIndex ||
      a.OldTrapEnterprise != b.OldTrapEnterprise || a.OldTrapHost != b.OldTrapHost ||
      a.OldTrapGen != b.OldTrapGen || a.OldTrapSpec != b.OldTrapSpec ||
      a.OldTrapTimeTicks != b.OldTrapTimeTicks || a.Flags != b.Flags ||
      a.FlagReportable != b.FlagReportable || a.ContextEngineID != b.ContextEngineID ||
      a.ContextName != b.ContextName || a.AuthEngineID != b.AuthEngineID ||
      a.AuthEngineBoots != b.AuthEngineBoots || a.AuthEngineTime != b.AuthEngineTime ||
      a.UserName != b.UserName || a.AuthKey != b.AuthKey ||
      a.PrivacyParameters != b.PrivacyParameters || a.VarbindCount() != b.VarbindCount()) {
    return false;
  }
  for (int i = 0; i < a.VarbindCount(); ++i) {
    const snmp::Varbind* x = a.VarbindAt(i);
    const snmp::Varbind* y = b.VarbindAt(i);
    if (x->OID != y->OID || x->Value != y->Value || x->ValueType != y->ValueType) return false;
  }
  return true;
}

// The engine id and users of the V3 samples of the codec's tests, one per privacy cipher.
const std::string kEngine("\x80\x00\x1F\x88\x04\x6B\x6F", 7);
const snmp::UsmUser kUsers[] = {
    {"kovraf", snmp::AuthModes::AuthSHA256, "auth-pass-1", snmp::PrivModes::PrivAES, "priv-pass-1"},
    {"des", snmp::AuthModes::AuthMD5, "auth-pass-1", snmp::PrivModes::PrivDES, "priv-pass-1"},
    {"plain", snmp::AuthModes::AuthSHA1, "auth-pass-1", std::nullopt, ""},
};

snmp::UsmKeyCache& ConfiguredKeys() {
  static snmp::UsmUserList users;
  static snmp::UsmKeyCache keys = [] {
    users.Set({std::begin(kUsers), std::end(kUsers)});
    return snmp::UsmKeyCache(users);
  }();
  return keys;
}

const std::vector<snmp_test::V3MessageBuilder>& Senders() {
  static const std::vector<snmp_test::V3MessageBuilder> senders = [] {
    std::vector<snmp_test::V3MessageBuilder> made;
    for (const snmp::UsmUser& user : kUsers) {
      made.emplace_back(snmp_test::V3Sender{user.Name, *user.Auth, user.AuthPassword, user.Priv,
                                            user.PrivPassword, kEngine});
    }
    return made;
  }();
  return senders;
}

// A record that already holds a decoded message: Decode must clear all of it.
snmp::SnmpMessage& ReusedRecord() {
  static snmp::SnmpMessage record;
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);

  snmp::SnmpMessage fresh;
  const bool decoded = fresh.Decode(datagram);
  if (decoded) Check(size >= 2 && (data[0] & 0x20) != 0);
  // Every varbind costs at least the two octets of its SEQUENCE's tag and length.
  Check(static_cast<std::size_t>(fresh.VarbindCount()) <= size / 2);
  for (int i = 0; i < fresh.VarbindCount(); ++i) Check(!fresh.VarbindAt(i)->OID.empty());

  snmp::SnmpMessage& reused = ReusedRecord();
  Check(reused.Decode(datagram) == decoded);
  Check(SameFields(fresh, reused));
  Check(decoded == fresh.DecodeFailure.empty());

  // With users configured a message may only fail more (a MAC that does not match), never
  // be read differently when it is read.
  snmp::SnmpMessage checked;
  if (checked.Decode(datagram, &ConfiguredKeys()) && fresh.Flags != snmp::SecurityLevel::AuthPriv) {
    Check(decoded && checked.VarbindCount() == fresh.VarbindCount());
  }

  // Arbitrary octets as the PDU of a message each configured user protects: it is always
  // verified and decrypted, and its Security says so, even when the PDU inside is malformed
  // (the message then fails to decode for that reason alone).
  for (const snmp_test::V3MessageBuilder& sender : Senders()) {
    snmp::SnmpMessage protected_message;
    const bool read = protected_message.Decode(sender.Build(datagram), &ConfiguredKeys());
    Check(protected_message.Security == snmp::UsmOutcome::Authenticated);
    Check(protected_message.ContextEngineID == kEngine);
    Check(read == protected_message.DecodeFailure.empty());
  }

  // Any text sent as octets comes back unchanged; as an INTEGER, as its number.
  snmp::SnmpMessage request;
  request.Version = snmp::kVersion2c;
  request.PDUType = snmp::kPduSetRequest;
  request.AddVarbind("1.3.6.1.4.1.38783.5.1.1.0", std::string(datagram), snmp::kTypeOctetString);
  request.AddVarbind("1.3.6.1", std::string(datagram), snmp::kTypeInteger);
  snmp::SnmpMessage echo;
  Check(echo.Decode(request.Encode()));
  Check(echo.VarbindCount() == 2);
  Check(echo.VarbindAt(0)->Value == datagram);
  Check(echo.VarbindAt(1)->Value == std::to_string(snmp::NumberFromText(datagram)));
  return 0;
}
