// The SNMP message codec: byte-exact encoding, decoding of every value type and message
// form, and malformed or truncated datagrams (each re-parsed in an exactly sized heap buffer
// so that AddressSanitizer reports any read past the end).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "snmp/snmp_ber.h"
#include "snmp/snmp_message.h"
#include "snmp_test_bytes.h"

namespace {

using snmp::SnmpMessage;
using snmp_test::CommunityMessage;
using snmp_test::Hex;
using snmp_test::Int;
using snmp_test::Octets;
using snmp_test::Oid;
using snmp_test::Tlv;
using snmp_test::VarbindElement;

// Decodes a copy of `bytes` held in a heap block of exactly their size.
bool DecodeExact(SnmpMessage& message, const std::string& bytes) {
  // For an empty datagram new char[0] still gives a valid pointer that must not be read, which
  // makes even a one-byte read visible to the sanitizer.
  const std::unique_ptr<char[]> block(new char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  // The block is freed on return while the tests go on reading the message, so decoding must copy
  // whatever it keeps.
  return message.Decode(std::string_view(block.get(), bytes.size()));
}

// `element` is the expected encoding as hex text. For texts of 128 octets or more it holds just
// the type and length octets.
struct EncodeCase {
  std::int32_t code;
  std::string text;
  const char* element;
};

// INTEGER takes the fewest two's complement octets: 128 needs a leading 00, since 80 alone would
// mean -128. The text is reduced to 32 bits, so 4294967295 becomes -1 and is sent as FF, and text
// that is not wholly a number, such as "12 ", counts as 0. Counter, Gauge and TimeTicks are
// unsigned and get a leading 00 when their top bit is set, hence five octets for 3000000000.
TEST(SnmpEncode, ValueElementOfEveryTypeRule) {
  // Bool, Enum, Counter64 and unknown codes send their text octets unchanged, so "1" goes out as
  // 31. An address has exactly four octets: missing parts are 0, further ones are dropped and 300
  // keeps its low octet, 2C. An OID packs its first two numbers into one, 40 x first + second: 1.3
  // gives 2B, and 2.999 gives 1079 = 8 x 128 + 55, written 88 37. Of a type code the low octet
  // counts, so 0x1AA is sent as AA.
  const EncodeCase cases[] = {
      {snmp::kTypeInteger, "128", "02 02 00 80"},
      {snmp::kTypeInteger, "-129", "02 02 FF 7F"},
      {snmp::kTypeInteger, "letters", "02 01 00"},
      {snmp::kTypeInteger, "0", "02 01 00"},
      {snmp::kTypeInteger, "127", "02 01 7F"},
      {snmp::kTypeInteger, "-1", "02 01 FF"},
      {snmp::kTypeInteger, "-128", "02 01 80"},
      {snmp::kTypeInteger, "+5", "02 01 05"},
      {snmp::kTypeInteger, "4294967295", "02 01 FF"},
      {snmp::kTypeInteger, "2147483647", "02 04 7F FF FF FF"},
      {snmp::kTypeInteger, "-2147483648", "02 04 80 00 00 00"},
      {snmp::kTypeInteger, "12 ", "02 01 00"},
      {snmp::kTypeCounter, "200", "41 02 00 C8"},
      {snmp::kTypeCounter, "0", "41 01 00"},
      {snmp::kTypeCounter, "-1", "41 05 00 FF FF FF FF"},
      {snmp::kTypeGauge, "127", "42 01 7F"},
      {snmp::kTypeGauge, "3000000000", "42 05 00 B2 D0 5E 00"},
      {snmp::kTypeTimeTicks, "4294967295", "43 05 00 FF FF FF FF"},
      {snmp::kTypeBool, "1", "01 01 31"},
      {snmp::kTypeEnum, "3", "0A 01 33"},
      {snmp::kTypeCounter64, "5", "46 01 35"},
      {snmp::kTypeOctetString, "1", "04 01 31"},
      {snmp::kTypeOpaque, "ab", "44 02 61 62"},
      {snmp::kTypeSequence, "ab", "30 02 61 62"},
      {snmp::kTypeNull, "ignored", "05 00"},
      {snmp::kTypeIpAddress, "192.168.1", "40 04 C0 A8 01 00"},
      {snmp::kTypeIpAddress, "10.0.0.1.7", "40 04 0A 00 00 01"},
      {snmp::kTypeIpAddress, " 10 . 1 .x.300", "40 04 0A 01 00 2C"},
      {snmp::kTypeIpAddress, "", "40 04 00 00 00 00"},
      {snmp::kTypeOid, "1.3.6.", "06 02 2B 06"},
      {snmp::kTypeOid, "1.3.6.1.2.1.1.3.0", "06 08 2B 06 01 02 01 01 03 00"},
      {snmp::kTypeOid, "1.3.6.1.4.1.38783.5.1.1.0", "06 0C 2B 06 01 04 01 82 AE 7F 05 01 01 00"},
      {snmp::kTypeOid, "2.999", "06 02 88 37"},
      {snmp::kTypeOid, "1.3.x..4", "06 04 2B 00 00 04"},
      {snmp::kTypeOid, "1", "06 01 28"},
      {snmp::kTypeOid, "1.3.4294967295", "06 06 2B 8F FF FF FF 7F"},
      {0x99, "ab", "99 02 61 62"},
      {0x1AA, "ab", "AA 02 61 62"},
      {snmp::kTypeOctetString, std::string(200, 'a'), "04 81 C8"},
      {snmp::kTypeOctetString, std::string(300, 'a'), "04 82 01 2C"},
  };
  for (const auto& c : cases) {
    // The text is cut to 20 characters to keep the 200 and 300 octet cases from flooding a failure
    // message.
    SCOPED_TRACE(std::to_string(c.code) + " " + c.text.substr(0, 20));
    std::string element;
    // Content and framing are separate steps: the text is first turned into octets by type, then
    // the type code and length are put in front. Lengths up to 127 take one octet, 200 takes 81 C8
    // and 300 takes 82 01 2C.
    snmp::AppendElement(element, c.code, snmp::ValueContent(c.code, c.text));
    const std::string expected = Hex(c.element);
    // 128 is also the first length that needs the long form, so these cases check the length
    // octets against the table and the content against the text.
    const bool long_octets = c.text.size() >= 128;
    EXPECT_EQ(long_octets ? element.substr(0, expected.size()) : element, expected);
    if (long_octets) {
      EXPECT_EQ(element.substr(expected.size()), c.text);
    }
  }
}

TEST(SnmpEncode, GetRequestIsTheFortyFourOctetMessageAndTheIdGrows) {
  SnmpMessage message;
  message.Version = snmp::kVersion2c;
  message.Community = "quorin";
  message.PDUType = snmp::kPduGetRequest;
  // A GET request asks for a value, so the varbind carries the name with a NULL in the value's
  // place, the final 05 00.
  message.AddVarbind("1.3.6.1.4.1.38783.5.1.1.0", "", snmp::kTypeNull);
  const std::string first = message.Encode();
  // The lengths nest, so a change inside alters every one around it: the varbind has 14 + 2 = 16
  // octets (10), the list 18 (12), the PDU 9 + 20 = 29 (1D) and the message 3 + 8 + 31 = 42 (2A),
  // plus 2 octets of outer header.
  EXPECT_EQ(first, Hex("30 2A 02 01 01 04 06") + "quorin" +
                       Hex("A0 1D 02 01 01 02 01 00 02 01 00 30 12 30 10 06 0C 2B 06 01 04 01 82"
                           "AE 7F 05 01 01 00 05 00"));
  // Encoding sends the current ID and then raises it. A caller that matches replies has to note
  // the ID before it calls Encode.
  EXPECT_EQ(message.ID, 2);
  const std::string second = message.Encode();
  // The request ID starts at offset 15: 2 octets of outer header, 3 of version, 8 of community and
  // 2 of PDU header come before it.
  EXPECT_EQ(second.substr(15, 3), Hex("02 01 02"));
  EXPECT_EQ(message.ID, 3);
}

TEST(SnmpEncode, SetRequestCarriesEveryVarbindInOrder) {
  SnmpMessage message;
  message.Version = snmp::kVersion2c;
  message.Community = "tesmald";
  message.PDUType = snmp::kPduSetRequest;
  // 300 does not fit one octet, so the request ID takes two and the enclosing lengths have to
  // follow.
  message.ID = 300;
  message.AddVarbind("1.3.6.1.2.1.1.4.0", "1", snmp::kTypeOctetString);
  message.AddVarbind("1.3.6.1.2.1.1.5.0", "1", snmp::kTypeInteger);
  // Both varbinds have the text "1"; the type alone makes it the character 31 in the first and the
  // number 01 in the second.
  EXPECT_EQ(message.Encode(),
            CommunityMessage(1, "tesmald", 0xA3, 300,
                             VarbindElement("1.3.6.1.2.1.1.4.0", Hex("04 01 31")) +
                                 VarbindElement("1.3.6.1.2.1.1.5.0", Hex("02 01 01"))));
}

TEST(SnmpRecord, CreateClearAndVarbindAccess) {
  SnmpMessage message;
  EXPECT_EQ(message.ID, 1);
  EXPECT_EQ(message.MaxSize, 1472);
  EXPECT_EQ(message.Community, "");  // each sender names its own
  EXPECT_EQ(message.AuthMode, snmp::AuthModes::AuthMD5);
  EXPECT_EQ(message.PrivMode, snmp::PrivModes::PrivDES);

  // Every field set here is given a value other than its default, so that the checks after Clear
  // can tell a kept field from a reset one.
  message.ID = 41;
  message.MaxSize = 900;
  message.Password = "secret";
  message.Version = 3;
  message.Community = "x";
  message.UserName = "u";
  message.ErrorStatus = 2;
  message.AddVarbind("1.3.6.1", "first", 4);
  message.AddVarbind("1.3.6.2", "other", 4);
  message.AddVarbind("1.3.6.1", "second", 4);
  EXPECT_EQ(message.VarbindCount(), 3);
  // With a repeated OID the first varbind wins; later ones can be reached by index.
  EXPECT_EQ(message.ValueOfOID("1.3.6.1"), "first");
  // Names are compared as text, so a trailing dot makes a different name, although the encoder
  // takes "1.3.6." and "1.3.6" as the same OID. A miss gives an empty string, which looks the same
  // as an empty value.
  EXPECT_EQ(message.ValueOfOID("1.3.6.1."), "");
  EXPECT_EQ(message.VarbindAt(-1), nullptr);
  // Valid indexes run from 0 to the count minus 1; outside them the result is null, which callers
  // must check before using it.
  EXPECT_EQ(message.VarbindAt(3), nullptr);
  ASSERT_NE(message.VarbindAt(2), nullptr);
  EXPECT_EQ(message.VarbindAt(2)->Value, "second");

  // Clear empties the message but keeps ID, MaxSize and Password, so a message used again goes on
  // counting its request IDs.
  message.Clear();
  EXPECT_EQ(message.VarbindCount(), 0);
  EXPECT_EQ(message.Version, 0);
  EXPECT_EQ(message.Community, "");  // cleared: each sender names its own
  EXPECT_EQ(message.UserName, "");
  EXPECT_EQ(message.ErrorStatus, 0);
  EXPECT_EQ(message.ID, 41);
  EXPECT_EQ(message.MaxSize, 900);
  EXPECT_EQ(message.Password, "secret");
}

// `element` is the complete value element, type and length included, as hex text; `text` is what
// the varbind's Value must hold.
struct DecodeValueCase {
  const char* element;
  std::string text;
};

// Integers and enums are read as signed, so FE is -2, while Counter, Gauge, TimeTicks and
// Counter64 are unsigned up to the full 64 bits. A nine-octet INTEGER keeps its low 64 bits: the
// leading 01 is shifted out and 5 remains. No content at all reads as 0.
TEST(SnmpDecode, ValueTextOfEveryType) {
  // In an OID a first number below 40 means 0.x, below 80 means 1.x, and from 80 on 2.x, so 27 is
  // 0.39, 28 is 1.0 and 88 37 is 1079 - 80 = 999 under 2. Later numbers add 7 bits per octet: 87
  // 67 is 7 x 128 + 103 = 999. A last octet that still announces another one is taken as it
  // stands, so 2B 86 gives 1.3.6. Unknown types return their raw octets.
  const DecodeValueCase cases[] = {
      {"02 01 FF", "-1"},
      {"02 02 00 80", "128"},
      {"02 00", "0"},
      {"02 09 01 00 00 00 00 00 00 00 05", "5"},
      {"02 02 03 E7", "999"},
      {"02 02 03 E8", "1000"},
      {"02 02 03 E9", "1001"},
      {"02 02 FC 18", "-1000"},
      {"02 03 0F 42 40", "1000000"},
      {"02 08 80 00 00 00 00 00 00 00", "-9223372036854775808"},
      {"41 05 00 EE 6B 28 00", "4000000000"},
      {"01 01 01", "1"},
      {"0A 01 FE", "-2"},
      {"41 05 00 FF FF FF FF", "4294967295"},
      {"42 01 7F", "127"},
      {"43 04 07 5B CD 15", "123456789"},
      {"46 08 FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"40 04 0A 00 00 01", "10.0.0.1"},
      {"40 02 0A 01", "10.1"},
      {"40 04 FF 00 0A 64", "255.0.10.100"},
      {"40 11 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 C8",
       "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.200"},
      {"40 00", ""},
      {"06 03 2B 06 01", "1.3.6.1"},
      {"06 02 88 37", "2.999"},
      {"06 01 00", "0.0"},
      {"06 01 27", "0.39"},
      {"06 01 28", "1.0"},
      {"06 01 4F", "1.39"},
      {"06 01 50", "2.0"},
      {"06 02 2B 86", "1.3.6"},
      {"06 03 2B 87 67", "1.3.999"},
      {"06 03 2B 87 68", "1.3.1000"},
      {"06 04 2B 83 FF 7F", "1.3.65535"},
      {"06 06 2B 8F FF FF FF 7F", "1.3.4294967295"},
      {"06 00", ""},
      {"04 03 61 00 62", std::string("a\0b", 3)},
      {"44 02 01 02", "\x01\x02"},
      {"05 00", ""},
      {"05 01 07", ""},
      {"80 00", ""},
      {"81 00", ""},
      {"82 00", ""},
      {"9F 02 41 42", "AB"},
      {"30 00", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const std::string element = Hex(c.element);
    SnmpMessage message;
    ASSERT_TRUE(DecodeExact(message, CommunityMessage(1, "public", 0xA2, 7,
                                                      VarbindElement("1.3.6.1.2.1.1.1.0", element))));
    // Fatal on failure, because VarbindAt(0) would be null without a varbind and the next lines
    // read through it.
    ASSERT_EQ(message.VarbindCount(), 1);
    EXPECT_EQ(message.VarbindAt(0)->OID, "1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(message.VarbindAt(0)->Value, c.text);
    // Where char is signed, the octet 80 would read as -128, so it is converted to unsigned before
    // it is compared with the type code.
    EXPECT_EQ(message.VarbindAt(0)->ValueType, static_cast<unsigned char>(element[0]));
  }
}

TEST(SnmpDecode, ResponseFieldsAndVarbindsInOrder) {
  // The last two arguments are error status 3 and error index 2. The second value, 43 02 30 39, is
  // 0x3039 = 12345 timer ticks.
  const std::string datagram = CommunityMessage(
      1, "quorin", 0xA2, 5000, VarbindElement("1.3.6.1.2.1.1.1.0", Octets("agent")) +
                                   VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 02 30 39")),
      3, 2);
  SnmpMessage message;
  // The message's own ID differs from the datagram's, so the later check shows that a response
  // overwrites it with 5000.
  message.ID = 1;
  ASSERT_TRUE(DecodeExact(message, datagram));
  EXPECT_EQ(message.Version, 1);
  EXPECT_EQ(message.Community, "quorin");
  EXPECT_EQ(message.PDUType, 0xA2);
  EXPECT_EQ(message.ID, 5000);
  EXPECT_EQ(message.ErrorStatus, 3);
  EXPECT_EQ(message.ErrorIndex, 2);
  ASSERT_EQ(message.VarbindCount(), 2);
  EXPECT_EQ(message.VarbindAt(1)->OID, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(message.VarbindAt(1)->Value, "12345");
  EXPECT_EQ(message.VarbindAt(1)->ValueType, 0x43);
}

TEST(SnmpDecode, VarbindWithEmptyNameIsDropped) {
  // The name decides whether a varbind counts: the first has a value, 5, but an empty OID and is
  // dropped with it. The second has a name and an empty value of type 80 and stays.
  const std::string datagram = CommunityMessage(
      1, "c", 0xA2, 1,
      Tlv(0x30, Hex("06 00 02 01 05")) + VarbindElement("1.3.6.1", Hex("80 00")));
  SnmpMessage message;
  ASSERT_TRUE(DecodeExact(message, datagram));
  ASSERT_EQ(message.VarbindCount(), 1);
  EXPECT_EQ(message.VarbindAt(0)->OID, "1.3.6.1");
  EXPECT_EQ(message.VarbindAt(0)->Value, "");
  EXPECT_EQ(message.VarbindAt(0)->ValueType, 128);
}

TEST(SnmpDecode, ConstructedValueIsEnteredAndTheWalkGoesOnInside) {
  // The SEQUENCE value's content is walked: the varbind inside it is read as the next one.
  const std::string inner = VarbindElement("1.3.6.2", Int(9));
  const std::string datagram =
      CommunityMessage(1, "c", 0xA2, 1, VarbindElement("1.3.6.1", Tlv(0x30, inner)));
  SnmpMessage message;
  ASSERT_TRUE(DecodeExact(message, datagram));
  ASSERT_EQ(message.VarbindCount(), 2);
  EXPECT_EQ(message.VarbindAt(0)->ValueType, 0x30);
  EXPECT_EQ(message.VarbindAt(0)->Value, inner);
  EXPECT_EQ(message.VarbindAt(1)->OID, "1.3.6.2");
  EXPECT_EQ(message.VarbindAt(1)->Value, "9");
}

TEST(SnmpDecode, TrapV1FillsTheTrapFieldsAndKeepsTheRequestId) {
  // A version 1 trap has its own layout: enterprise, sender address, generic and specific number
  // and time ticks come before the varbinds, with no request ID or error fields. Read as a
  // response, these items would land in the wrong fields.
  const std::string pdu = Oid("1.3.6.1.4.1.38783") + Hex("40 04 C0 A8 01 14") + Int(6) + Int(12) +
                          Hex("43 05 00 FF FF FF FF") +
                          Tlv(0x30, VarbindElement("1.3.6.1.4.1.38783.1", Octets("on")));
  const std::string datagram = Tlv(0x30, Int(0) + Octets("trapcom") + Tlv(0xA4, pdu));
  SnmpMessage message;
  // A value set beforehand shows that decoding a trap leaves ID alone; it carries no request ID
  // that could replace it.
  message.ID = 77;
  ASSERT_TRUE(DecodeExact(message, datagram));
  EXPECT_EQ(message.Version, 0);
  EXPECT_EQ(message.Community, "trapcom");
  EXPECT_EQ(message.PDUType, 0xA4);
  EXPECT_EQ(message.OldTrapEnterprise, "1.3.6.1.4.1.38783");
  EXPECT_EQ(message.OldTrapHost, "192.168.1.20");
  EXPECT_EQ(message.OldTrapGen, 6);
  EXPECT_EQ(message.OldTrapSpec, 12);
  // The largest 32-bit tick count needs an unsigned field; in a signed one it would turn into -1.
  EXPECT_EQ(message.OldTrapTimeTicks, 4294967295u);
  EXPECT_EQ(message.ID, 77);
  EXPECT_EQ(message.ErrorStatus, 0);
  EXPECT_EQ(message.ErrorIndex, 0);
  ASSERT_EQ(message.VarbindCount(), 1);
  EXPECT_EQ(message.VarbindAt(0)->Value, "on");
}

// Shared by V3Message and Samples, because the cut test looks up these exact octets in the message
// body.
const std::string kV3Varbind = VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 01 64"));

// An SNMPv3 message with the given msgFlags octet, USM user "kovraf" and a trap PDU.
std::string V3Message(const char* flags, const std::string& auth_parameters) {
  // The header holds its own message number, 12345, the sender's largest message size, the flags
  // octet and security model 3, which is USM.
  const std::string global = Int(12345) + Int(65507) + Octets(Hex(flags)) + Int(3);
  // In order: engine ID, boots, time, user name, authentication and privacy parameters. This
  // sequence is itself the content of an octet string, so the decoder must unpack twice to reach
  // the user name.
  const std::string usm = Tlv(0x30, Octets(Hex("80 00 1F 88 04 6B 6F")) + Int(5) + Int(1234) +
                                        Octets("kovraf") + Octets(auth_parameters) +
                                        Octets(Hex("00 00 00 01 02 03 04 05")));
  // The PDU's request ID is 99, unlike the header's 12345, so a test can tell which of the two
  // ends up in the ID field.
  const std::string pdu = Int(99) + Int(0) + Int(0) +
                          Tlv(0x30, kV3Varbind);
  // The scoped part puts the context's engine ID and name before the PDU. The engine ID is shorter
  // than the one in the security parameters, so mixing up the two would show.
  const std::string scoped = Octets(Hex("80 00 1F 88 04")) + Octets("ctx") + Tlv(0xA7, pdu);
  return Tlv(0x30, Int(3) + Tlv(0x30, global) + Octets(usm) + Tlv(0x30, scoped));
}

// In the flags octet 1 stands for authentication, 2 for privacy and 4 for reportable: 05 is 4 + 1,
// authenticated and reportable. 02 asks for privacy without authentication, a pairing that SNMPv3
// does not allow; it counts as NoAuthNoPriv, and the scoped part is read as plain text.
TEST(SnmpDecode, V3HeaderAndUserSecurityParameters) {
  struct Case {
    const char* flags;
    std::string auth;
    snmp::SecurityLevel level;
    bool reportable;
  };
  const Case cases[] = {
      {"04", "", snmp::SecurityLevel::NoAuthNoPriv, true},
      {"00", "", snmp::SecurityLevel::NoAuthNoPriv, false},
      {"05", std::string(12, '\x5A'), snmp::SecurityLevel::AuthNoPriv, true},
      {"02", "", snmp::SecurityLevel::NoAuthNoPriv, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    SnmpMessage message;
    ASSERT_TRUE(DecodeExact(message, V3Message(c.flags, c.auth)));
    EXPECT_EQ(message.Version, 3);
    EXPECT_EQ(message.MaxSize, 65507);
    EXPECT_EQ(message.Flags, c.level);
    EXPECT_EQ(message.FlagReportable, c.reportable);
    EXPECT_EQ(message.AuthEngineID, Hex("80 00 1F 88 04 6B 6F"));
    EXPECT_EQ(message.AuthEngineBoots, 5);
    EXPECT_EQ(message.AuthEngineTime, 1234);
    EXPECT_EQ(message.UserName, "kovraf");
    EXPECT_EQ(message.AuthKey, c.auth);
    EXPECT_EQ(message.PrivacyParameters, Hex("00 00 00 01 02 03 04 05"));
    EXPECT_EQ(message.ContextEngineID, Hex("80 00 1F 88 04"));
    EXPECT_EQ(message.ContextName, "ctx");
    EXPECT_EQ(message.Community, "");  // v3 carries none
    EXPECT_EQ(message.PDUType, 0xA7);
    // The ID comes from the PDU, not from the header's message number.
    EXPECT_EQ(message.ID, 99);
    ASSERT_EQ(message.VarbindCount(), 1);
    EXPECT_EQ(message.VarbindAt(0)->Value, "100");
  }
}

TEST(SnmpDecode, V3WithPrivacyFailsAfterTheSecurityParameters) {
  SnmpMessage message;
  // 07 sets all three flags. The scoped part would be encrypted, so decoding stops before it and
  // reports failure.
  EXPECT_FALSE(DecodeExact(message, V3Message("07", std::string(12, 'A'))));
  EXPECT_EQ(message.Flags, snmp::SecurityLevel::AuthPriv);
  // A failed decode can leave fields filled: level and user name are already set here, while PDU
  // type and varbinds are not. Callers must go by the return value and not by the fields.
  EXPECT_EQ(message.UserName, "kovraf");
  EXPECT_EQ(message.VarbindCount(), 0);
  EXPECT_EQ(message.PDUType, 0);
}

// Failure is decided at the outermost element: it must be a SEQUENCE with complete length octets,
// and its content must fit in the datagram.
TEST(SnmpDecode, MalformedDatagramsFail) {
  // "30 05" promises five octets where three follow; "30 81" and "30 82 01" end inside the length
  // itself. The five-octet length is 2^32, which would become 0 if it were cut to 32 bits, and
  // eight octets of FF would overflow as soon as a header size is added. Both must be refused
  // before any arithmetic that can wrap.
  const char* cases[] = {
      "",
      "30",
      "02 01 00",
      "04 03 30 01 00",
      "30 05 02 01 01",
      "30 81",
      "30 82 01",
      "30 84 FF FF FF FF 02 01 01",
      "30 85 01 00 00 00 00 02 01 01",
      "30 88 FF FF FF FF FF FF FF FF 02",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    SnmpMessage message;
    EXPECT_FALSE(DecodeExact(message, Hex(c)));
    EXPECT_EQ(message.VarbindCount(), 0);
  }
}

TEST(SnmpDecode, ItemRunningPastTheEndHasEmptyTextAndItsTypeCode) {
  // The value claims ten octets where two remain; the outer length still fits.
  const std::string datagram = Hex("30 1C 02 01 01 04 01 63 A2 14 02 01 01 02 01 00 02 01 00 30 "
                                   "09 30 07 06 01 2B 04 0A 61 62");
  SnmpMessage message;
  // Decoding succeeds because the outer length, 1C = 28, matches the octets present. An item
  // inside that overruns loses its text but keeps its type, and the name read before it stays.
  ASSERT_TRUE(DecodeExact(message, datagram));
  ASSERT_EQ(message.VarbindCount(), 1);
  EXPECT_EQ(message.VarbindAt(0)->OID, "1.3");
  EXPECT_EQ(message.VarbindAt(0)->Value, "");
  EXPECT_EQ(message.VarbindAt(0)->ValueType, 4);
}

// A valid datagram of each form (one with a long-form outer length) and the varbind
// elements it carries, in order.
struct Sample {
  std::string datagram;
  std::vector<std::string> varbinds;
};

// The parts follow one another with nothing between them, so each can be found again in the
// datagram by its own octets.
std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) joined += part;
  return joined;
}

std::vector<Sample> Samples() {
  std::vector<Sample> samples;
  const std::vector<std::string> response{
      VarbindElement("1.3.6.1.2.1.1.1.0", Octets("agent")),
      VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 02 30 39")),
      VarbindElement("1.3.6.1.2.1.1.9.0", Hex("80 00"))};
  // An ID of 300 puts a two-octet integer among the items, so cuts can also fall inside a number.
  samples.push_back({CommunityMessage(1, "quorin", 0xA2, 300, Joined(response)), response});
  std::vector<std::string> many;
  // Six values of 30 octets push the content past 255, which takes two length octets after 82 and
  // gives the sample with the long-form header.
  for (int i = 0; i < 6; ++i) {
    // Number and letter differ in each varbind. Equal ones would make the search in the cut test
    // find the first occurrence for all of them and count too many as whole.
    many.push_back(VarbindElement("1.3.6.1.4.1.38783.5.1." + std::to_string(i) + ".0",
                                  Octets(std::string(30, static_cast<char>('a' + i)))));
  }
  samples.push_back({CommunityMessage(1, "quorin", 0xA2, 1, Joined(many)), many});
  const std::vector<std::string> trap{
      VarbindElement("1.3.6.1.6.3.1.1.4.1.0", Oid("1.3.6.1.4.1.38783.0.1"))};
  samples.push_back(
      {Tlv(0x30, Int(0) + Octets("t") +
                     Tlv(0xA4, Oid("1.3.6.1.4.1.38783") + Hex("40 04 C0 A8 01 14") + Int(6) +
                                   Int(1) + Hex("43 01 05") + Tlv(0x30, Joined(trap)))),
       trap});
  // Flags 05 and not 07, because a message with privacy does not decode and could not serve as a
  // valid sample.
  samples.push_back({V3Message("05", std::string(12, 'A')), {kV3Varbind}});
  return samples;
}

// Octets before the outer SEQUENCE's content.
std::size_t OuterHeaderSize(const std::string& datagram) {
  // With the top bit set, the low seven bits tell how many length octets follow: 82 gives 2 + 2 =
  // 4. The header itself has to be complete, as it is in every sample.
  return (datagram[1] & 0x80) != 0 ? 2 + static_cast<std::size_t>(datagram[1] & 0x7F) : 2;
}

TEST(SnmpDecode, EveryTruncationFailsWithoutReadingPastTheEnd) {
  for (const Sample& sample : Samples()) {
    const std::string& datagram = sample.datagram;
    SnmpMessage full;
    // The complete datagram must decode, or the failures below would show nothing about
    // truncation.
    ASSERT_TRUE(DecodeExact(full, datagram));
    // The check is "at least the content length + 2 octets", so with a long-form outer
    // length the prefixes short of the whole message by its extra length octets still pass.
    const std::size_t outer_length = datagram.size() - OuterHeaderSize(datagram);
    for (std::size_t size = 0; size < datagram.size(); ++size) {
      SCOPED_TRACE(size);
      SnmpMessage message;
      // With a two-octet header the limit equals the full size, so every prefix fails. With a
      // four-octet header the full size is content + 4, so the prefixes one and two octets short
      // are still accepted.
      EXPECT_EQ(DecodeExact(message, datagram.substr(0, size)), size >= outer_length + 2);
    }
  }
}

TEST(SnmpDecode, ItemsCutAtEveryPositionKeepTheVarbindsBeforeTheCut) {
  // The message body cut at every octet and wrapped in an outer SEQUENCE that fits, so
  // that the walk meets truncated items everywhere inside. What follows a cut item is
  // walked as items too, so only the varbinds wholly before the cut are known.
  for (const Sample& sample : Samples()) {
    SnmpMessage full;
    ASSERT_TRUE(DecodeExact(full, sample.datagram));
    // Makes sure the list of expected varbinds agrees with the decoder, since the loop below uses
    // one index for both.
    ASSERT_EQ(full.VarbindCount(), static_cast<int>(sample.varbinds.size()));
    const std::string body = sample.datagram.substr(OuterHeaderSize(sample.datagram));
    // The last cut equals the body's size, where every varbind has to be there; cut 0 leaves an
    // empty SEQUENCE, which decodes with no varbinds.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
      SCOPED_TRACE(cut);
      int whole = 0;
      for (const auto& varbind : sample.varbinds) {
        // A varbind counts as whole when its last octet lies before the cut, that is, when start +
        // size does not exceed it.
        if (body.find(varbind) + varbind.size() <= cut) ++whole;
      }
      SnmpMessage message;
      // The new outer length fits whatever was cut, so decoding succeeds at each position and the
      // damage stays inside.
      ASSERT_TRUE(DecodeExact(message, Tlv(0x30, body.substr(0, cut))));
      // At least, not exactly: the remains of a cut item are walked as well and may add a varbind
      // of their own.
      ASSERT_GE(message.VarbindCount(), whole);
      for (int i = 0; i < whole; ++i) {
        EXPECT_EQ(message.VarbindAt(i)->OID, full.VarbindAt(i)->OID);
        EXPECT_EQ(message.VarbindAt(i)->Value, full.VarbindAt(i)->Value);
        EXPECT_EQ(message.VarbindAt(i)->ValueType, full.VarbindAt(i)->ValueType);
      }
    }
  }
}

TEST(SnmpDecode, OctetsAfterTheMessageAreNotRead) {
  for (const Sample& sample : Samples()) {
    const std::string& datagram = sample.datagram;
    SnmpMessage plain;
    SnmpMessage padded;
    ASSERT_TRUE(DecodeExact(plain, datagram));
    // The added octets form a valid varbind. A walk that ran to the end of the buffer and not to
    // the end of the outer SEQUENCE would report it as one more.
    ASSERT_TRUE(DecodeExact(padded, datagram + VarbindElement("1.3.6.1.9", Octets("extra"))));
    ASSERT_EQ(padded.VarbindCount(), plain.VarbindCount());
    for (int i = 0; i < plain.VarbindCount(); ++i) {
      EXPECT_EQ(padded.VarbindAt(i)->OID, plain.VarbindAt(i)->OID);
      EXPECT_EQ(padded.VarbindAt(i)->Value, plain.VarbindAt(i)->Value);
    }
  }
}

TEST(SnmpDecode, EncodedRequestDecodesToItsOwnFields) {
  SnmpMessage request;
  request.Version = snmp::kVersion2c;
  request.Community = "tesmald";
  request.PDUType = snmp::kPduSetRequest;
  // A negative request ID checks that the number is signed in both directions.
  request.ID = -5;
  std::string long_oid = "1.3.6.1";  // longer than the converter's buffer on the stack
  // The numbers run from 1000 to 10039 and take two octets each, so both the dotted text and the
  // encoded form grow long.
  for (int i = 0; i < 40; ++i) long_oid += ".100" + std::to_string(i);
  // These texts are already in the form the decoder writes, so they come back unchanged. A text
  // such as "letters" would be sent as 0 and return as "0".
  const std::pair<std::int32_t, std::string> values[] = {
      {snmp::kTypeInteger, "-129"}, {snmp::kTypeOctetString, "text"},
      {snmp::kTypeOid, "1.3.6.1.4.1.38783"}, {snmp::kTypeIpAddress, "10.1.2.3"},
      {snmp::kTypeTimeTicks, "4294967295"}, {snmp::kTypeNull, ""}, {snmp::kTypeOid, long_oid}};
  // All seven share one name; neither encoding nor decoding merges equal OIDs.
  for (const auto& [code, text] : values) request.AddVarbind("1.3.6.1.2.1.1.4.0", text, code);
  SnmpMessage decoded;
  ASSERT_TRUE(DecodeExact(decoded, request.Encode()));
  EXPECT_EQ(decoded.Community, "tesmald");
  EXPECT_EQ(decoded.PDUType, snmp::kPduSetRequest);
  // Compared with the literal, because Encode has already raised request.ID.
  EXPECT_EQ(decoded.ID, -5);
  ASSERT_EQ(decoded.VarbindCount(), 7);
  for (int i = 0; i < 7; ++i) {
    // Read by index, since looking up the shared OID would return the first value each time.
    EXPECT_EQ(decoded.VarbindAt(i)->Value, values[i].second);
    EXPECT_EQ(decoded.VarbindAt(i)->ValueType, values[i].first);
  }
}

}  // namespace
