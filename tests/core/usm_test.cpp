// The User-based Security Model: key localisation against RFC 3414 A.3, every protocol pair
// through Decode, the users list as the receiver reads it, and the --snmpv3-user value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmp/snmp_message.h"
#include "snmp/usm_crypto.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_outgoing.h"
#include "snmp/usm_users.h"
#include "snmp_test_bytes.h"
#include "usm_test_message.h"

namespace {

using snmp::AuthModes;
using snmp::PrivModes;
using snmp::UsmUser;
using snmp_test::Hex;

TEST(UsmKeys, PasswordToKeyAndLocalisationGiveTheRfc3414Vectors) {
  const struct {
    AuthModes mode;
    const char* ku;
    const char* kul;
  } cases[] = {
      {AuthModes::AuthMD5, "9f af 32 83 88 4e 92 83 4e bc 98 47 d8 ed d9 63",
       "52 6f 5e ed 9f cc e2 6f 89 64 c2 93 07 87 d8 2b"},
      {AuthModes::AuthSHA1, "9f b5 cc 03 81 49 7b 37 93 52 89 39 ff 78 8d 5d 79 14 52 11",
       "66 95 fe bc 92 88 e3 62 82 23 5f c7 15 1f 12 84 97 b3 8f 3f"},
  };
  const std::string engine_id = Hex("00 00 00 00 00 00 00 00 00 00 00 02");
  for (const auto& c : cases) {
    SCOPED_TRACE(snmp::AuthName(c.mode));
    // The password key is compared before it is localised, so a failure tells which of the two
    // steps went wrong.
    const std::string ku = snmp::PasswordToKey(c.mode, "maplesyrup");
    EXPECT_EQ(ku, Hex(c.ku));
    EXPECT_EQ(snmp::LocalizeKey(c.mode, ku, engine_id), Hex(c.kul));
  }
}

const std::string kEngine = Hex("80 00 1F 88 04 6B 6F 76 72");
// Request id 7, error status and error index 0, then one varbind, whose value 5 is what the
// decoding tests look for.
const std::string kTrapPdu = snmp_test::Tlv(
    0xA7, snmp_test::Int(7) + snmp_test::Int(0) + snmp_test::Int(0) +
              snmp_test::Tlv(
                  0x30, snmp_test::VarbindElement("1.3.6.1.4.1.38783.1.0", snmp_test::Int(5))));

// A key source over a list of its own, as the receiver has over the run's list.
struct Users {
  // The list is filled after keys has been set up over it, so the cache has to look at the list
  // when asked and not when built.
  explicit Users(std::vector<UsmUser> users) { list.Set(std::move(users)); }
  snmp::UsmUserList list;
  // Declared after list because members are built in that order and the cache is given the list.
  snmp::UsmKeyCache keys{list};
};

TEST(UsmDecode, EveryProtocolPairIsVerifiedAndDecrypted) {
  // The empty entry stands for authentication without privacy, so each authentication protocol is
  // also tried with an unencrypted message.
  std::vector<std::optional<PrivModes>> privacy{std::nullopt};
  for (const PrivModes mode : snmp::OfferedPrivModes()) privacy.push_back(mode);
  for (const AuthModes auth : snmp::OfferedAuthModes()) {
    for (const auto& priv : privacy) {
      SCOPED_TRACE(std::string(snmp::AuthName(auth)) + " " +
                   std::string(priv ? snmp::PrivName(*priv) : "none"));
      Users users({{"ops", auth, "auth-pass-1", priv, priv ? "priv-pass-1" : ""}});
      const snmp_test::V3MessageBuilder sender(
          {"ops", auth, "auth-pass-1", priv, "priv-pass-1", kEngine, 3, 4000});
      snmp::SnmpMessage record;
      // The receiver derives its keys from its own list of passwords and gets none from the
      // sender, so both sides have to arrive at the same ones.
      ASSERT_TRUE(
          record.Decode(sender.Build(kTrapPdu, "\x11\x22\x33\x44\x55\x66\x77\x88"), &users.keys))
          << record.DecodeFailure;
      EXPECT_EQ(record.Security, snmp::UsmOutcome::Authenticated);
      EXPECT_EQ(record.VerifiedWith, auth);
      EXPECT_EQ(record.DecryptedWith, priv);
      EXPECT_EQ(record.ContextEngineID, kEngine);
      ASSERT_EQ(record.VarbindCount(), 1);
      EXPECT_EQ(record.VarbindAt(0)->Value, "5");
    }
  }
}

// One unchanged message is decoded against a list that changes between the steps, so keys derived
// for an earlier list must not be used again. The right user comes back at the end, after
// failures, and has to work again.
TEST(UsmDecode, ChangedListAppliesToTheNextMessage) {
  const snmp_test::V3MessageBuilder sender(
      {"ops", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1", kEngine});
  const std::string message = sender.Build(kTrapPdu);
  const UsmUser right{"ops", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES,
                      "priv-pass-1"};
  // Only the privacy password differs, so the message is still authenticated and the failure has
  // to be the one for decryption.
  UsmUser wrong_priv = right;
  wrong_priv.PrivPassword = "priv-pass-2";
  const struct {
    std::vector<UsmUser> users;
    const char* failure;
  } steps[] = {
      {{}, "unknown user \"ops\""},
      {{right}, ""},
      {{wrong_priv}, "cannot decrypt (wrong privacy password)"},
      {{{"ops", AuthModes::AuthSHA256, "auth-pass-1", std::nullopt, ""}},
       "no privacy password for an encrypted message"},
      {{{"ops", AuthModes::AuthSHA256, "auth-pass-2", PrivModes::PrivAES, "priv-pass-1"}},
       "authentication failed (wrong password or altered message)"},
      {{right}, ""},
  };
  Users users({});
  snmp::SnmpMessage record;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.failure);
    users.list.Set(step.users);
    // An empty failure text marks a step that must succeed. The record is reused, so the second
    // check also proves that a success clears the text the step before left.
    EXPECT_EQ(record.Decode(message, &users.keys), step.failure[0] == '\0');
    EXPECT_EQ(record.DecodeFailure, step.failure);
  }
}

TEST(UsmProtect, EveryProtocolPairIsReadBackAsSent) {
  std::vector<std::optional<PrivModes>> privacy{std::nullopt};
  for (const PrivModes mode : snmp::OfferedPrivModes()) privacy.push_back(mode);
  for (const AuthModes auth : snmp::OfferedAuthModes()) {
    for (const auto& priv : privacy) {
      SCOPED_TRACE(std::string(snmp::AuthName(auth)) + " " +
                   std::string(priv ? snmp::PrivName(*priv) : "none"));
      Users users({{"ops", auth, "auth-pass-1", priv, priv ? "priv-pass-1" : ""}});
      snmp::OutgoingV3 header;
      header.message_id = 77;
      // The level follows the user's privacy setting, so ProtectMessage is asked to encrypt only
      // when there are keys for it.
      header.level = priv ? snmp::SecurityLevel::AuthPriv : snmp::SecurityLevel::AuthNoPriv;
      header.engine_id = kEngine;
      header.engine_boots = 3;
      header.engine_time = 4000;
      header.user = "ops";
      snmp::SnmpMessage query;
      query.PDUType = snmp::kPduGetRequest;
      query.ID = 77;
      query.AddVarbind("1.3.6.1.2.1.1.5.0", "", snmp::kTypeNull);
      // Localised keys fit one engine only, so the header, the key lookup and the scoped PDU all
      // name kEngine. The last argument is the salt, with the 8 octets that both DES and AES
      // privacy use.
      const std::optional<std::string> message = snmp::ProtectMessage(
          header, users.keys.KeysFor("ops", kEngine),
          snmp::ScopedPdu(kEngine, "", query.PDUType, query.PduContent()), "saltsalt");
      ASSERT_TRUE(message);
      snmp::SnmpMessage record;
      ASSERT_TRUE(record.Decode(*message, &users.keys)) << record.DecodeFailure;
      EXPECT_EQ(record.Security, snmp::UsmOutcome::Authenticated);
      EXPECT_EQ(record.VerifiedWith, auth);
      EXPECT_EQ(record.DecryptedWith, priv);
      EXPECT_TRUE(record.FlagReportable);
      EXPECT_EQ(record.AuthEngineBoots, 3);
      EXPECT_EQ(record.PDUType, snmp::kPduGetRequest);
      EXPECT_EQ(record.ID, 77);
      ASSERT_EQ(record.VarbindCount(), 1);
      EXPECT_EQ(record.VarbindAt(0)->OID, "1.3.6.1.2.1.1.5.0");

      // One octet changed anywhere after the header fails the check.
      std::string altered = *message;
      // Flipping the lowest bit changes the octet whatever its value, and the message keeps its
      // length, so it is the content alone that makes the decoding fail.
      altered.back() = static_cast<char>(altered.back() ^ 1);
      EXPECT_FALSE(record.Decode(altered, &users.keys));
    }
  }
  // Without the keys a protected message is not made.
  snmp::OutgoingV3 header;
  header.level = snmp::SecurityLevel::AuthNoPriv;
  EXPECT_FALSE(snmp::ProtectMessage(header, nullptr, "", ""));
}

TEST(UsmDecode, OctetsAfterTheScopedPduAreNotRead) {
  // The scoped PDU carries its own length, and whatever follows it in the decrypted octets is
  // padding. For DES padding is normal, as its blocks are 8 octets long; AES privacy uses a
  // feedback mode that needs none, yet octets added there have to be passed over as well.
  const struct {
    const char* name;
    PrivModes priv;
    std::string padding;
  } cases[] = {
      {"AES-128, a whole block of zeros", PrivModes::PrivAES, std::string(16, '\0')},
      {"AES-256, 15 octets of FF", PrivModes::PrivAES256, std::string(15, '\xFF')},
      {"AES-192, 100 octets", PrivModes::PrivAES192, std::string(100, '\x30')},
      {"DES, 8 octets more than the block", PrivModes::PrivDES, std::string(8, '\x07')},
      {"DES, 23 octets of text", PrivModes::PrivDES, "padding after the PDU..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Users users({{"ops", AuthModes::AuthSHA1, "auth-pass-1", c.priv, "priv-pass-1"}});
    const snmp_test::V3MessageBuilder sender(
        {"ops", AuthModes::AuthSHA1, "auth-pass-1", c.priv, "priv-pass-1", kEngine, 3, 4000});
    snmp::SnmpMessage record;
    ASSERT_TRUE(record.Decode(sender.Build(kTrapPdu, "\x11\x22\x33\x44\x55\x66\x77\x88", c.padding),
                              &users.keys))
        << record.DecodeFailure;
    EXPECT_EQ(record.DecryptedWith, c.priv);
    ASSERT_EQ(record.VarbindCount(), 1);
    EXPECT_EQ(record.VarbindAt(0)->Value, "5");

    // The same octets under another privacy password still cannot be read.
    Users wrong({{"ops", AuthModes::AuthSHA1, "auth-pass-1", c.priv, "priv-pass-2"}});
    EXPECT_FALSE(record.Decode(
        sender.Build(kTrapPdu, "\x11\x22\x33\x44\x55\x66\x77\x88", c.padding), &wrong.keys));
    EXPECT_EQ(record.DecodeFailure, "cannot decrypt (wrong privacy password)");
  }
}

struct OptionCase {
  const char* value;
  // Empty when the value is refused; problem then holds the reason, and otherwise it is the empty
  // text.
  std::optional<UsmUser> user;
  const char* problem;
};

TEST(UsmUserOption, ParsesEveryFormAndNamesWhatIsWrong) {
  // Protocol names are taken without regard to case, and with or without the hyphen. A bare SHA
  // means SHA-1 and a bare AES means AES-128. The privacy password is the last field and takes all
  // that remains, so it may hold colons, while the authentication password ends at the next one.
  // Eight characters are enough and seven are too few; an empty password has a message of its own.
  // The long name has 33 octets, one above the limit.
  const OptionCase cases[] = {
      {"ops", UsmUser{"ops", std::nullopt, "", std::nullopt, ""}, ""},
      {"ops:SHA-256:secret123",
       UsmUser{"ops", AuthModes::AuthSHA256, "secret123", std::nullopt, ""}, ""},
      {"ops:SHA-256:secret123:AES:privpass1",
       UsmUser{"ops", AuthModes::AuthSHA256, "secret123", PrivModes::PrivAES, "privpass1"}, ""},
      {"ops:sha:authpass:des:privpass:c:d",
       UsmUser{"ops", AuthModes::AuthSHA1, "authpass", PrivModes::PrivDES, "privpass:c:d"}, ""},
      {"ops:md5:authpass:aes256:privpass",
       UsmUser{"ops", AuthModes::AuthMD5, "authpass", PrivModes::PrivAES256, "privpass"}, ""},
      {"ops:SHA512:authpass:AES-192:privpass",
       UsmUser{"ops", AuthModes::AuthSHA512, "authpass", PrivModes::PrivAES192, "privpass"}, ""},
      // Keys are made from at least 8 characters, as the usual agents insist.
      {"ops:SHA:1234567", std::nullopt,
       "user \"ops\": the authentication password has fewer than 8 characters (SNMPv3 needs at "
       "least 8)"},
      {"ops:SHA:secret123:AES:1234567", std::nullopt,
       "user \"ops\": the privacy password has fewer than 8 characters (SNMPv3 needs at least "
       "8)"},
      {"", std::nullopt, "a user name is missing"},
      {":SHA:secret123", std::nullopt, "a user name is missing"},
      {"a23456789012345678901234567890123", std::nullopt,
       "user \"a23456789012345678901234567890123\": a user name has at most 32 octets"},
      {"ops:", std::nullopt,
       "user \"ops\": an authentication protocol needs a password (NAME:AUTH:AUTHPASS)"},
      {"ops:SHA", std::nullopt,
       "user \"ops\": an authentication protocol needs a password (NAME:AUTH:AUTHPASS)"},
      {"ops:secret123:SHA", std::nullopt,
       "user \"ops\": unknown authentication protocol (one of MD5, SHA-1, SHA-224, SHA-256, "
       "SHA-384, SHA-512)"},
      {"ops:SHA:", std::nullopt, "user \"ops\": the authentication password is empty"},
      {"ops:SHA:secret123:AES", std::nullopt,
       "user \"ops\": a privacy protocol needs a password (NAME:AUTH:AUTHPASS:PRIV:PRIVPASS)"},
      {"ops:SHA:secret123:", std::nullopt,
       "user \"ops\": a privacy protocol needs a password (NAME:AUTH:AUTHPASS:PRIV:PRIVPASS)"},
      {"ops:SHA:secret123:3DES:privpass1", std::nullopt,
       "user \"ops\": unknown privacy protocol (one of DES, AES-128, AES-192, AES-256)"},
      {"ops:SHA:secret123:AES:", std::nullopt, "user \"ops\": the privacy password is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Fresh for each value, so a reason left by an earlier case cannot be taken for this one's.
    std::string problem;
    EXPECT_EQ(snmp::ParseUserOption(c.value, problem), c.user);
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(UsmUserOption, ListRefusesANameGivenTwice) {
  const UsmUser ops{"ops", std::nullopt, "", std::nullopt, ""};
  // Users are looked up by name, so two entries for one name would leave open whose passwords
  // apply. The list is judged as a whole, and an empty text means that nothing is wrong with it.
  EXPECT_EQ(snmp::ListProblem({ops, {"dev", std::nullopt, "", std::nullopt, ""}}), "");
  EXPECT_EQ(snmp::ListProblem({ops, ops}), "user \"ops\" is given twice");
}

}  // namespace
