// What the trap receiver shows for one datagram: the Timestamp line of sysUpTime.0, the block
// for SNMPv1, SNMPv2c and SNMPv3 messages, the NOT Decoded line, and the debug lines.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/traps/trap_receiver.h"
#include "komumikacna/workers/ui_channel.h"
#include "snmp_test_bytes.h"

namespace komumikacna {
// Failures show the code and the text, control bytes escaped.
void PrintTo(const TrapPost& post, std::ostream* out) {
  *out << static_cast<int>(post.code) << " " << testing::PrintToString(post.text);
}
}  // namespace komumikacna

namespace {

using komumikacna::NotifyCode::LogStamped;
using komumikacna::NotifyCode::StatusText;
using komumikacna::NotifyCode::TrapLogAdd;
using komumikacna::TrapPost;
using snmp_test::CommunityMessage;
using snmp_test::Hex;
using snmp_test::Int;
using snmp_test::Octets;
using snmp_test::Oid;
using snmp_test::Tlv;
using snmp_test::VarbindElement;
using Posts = std::vector<TrapPost>;

// Handed to DatagramPosts as the ready stamp, so the expected texts do not depend on the clock.
// The tab at its end is part of it; FirstLine and NotDecodedLine add none of their own after it.
constexpr char kStamp[] = "20240611-101500.123\t";
constexpr char kSender[] = "192.168.1.20";
constexpr int kSenderPort = 1024;

struct UpTimeCase {
  const char* value;
  std::optional<std::string> line;
};

TEST(UpTimeLine, HundredthsBecomeDaysHoursMinutesSeconds) {
  // The value counts hundredths of a second, and what is left below a second is cut, not rounded.
  // 123456789 gives 1234567 s, which is 14 days (1209600 s) and 24967 s, or 06:56:07. Only the low
  // 32 bits count, and when they are zero there is no line, while text that is not wholly a number
  // gives a line with zero time.
  const UpTimeCase cases[] = {
      {"0", std::nullopt},
      {"99", "Timestamp: 0d 00:00:00"},
      {"100", "Timestamp: 0d 00:00:01"},
      {"8639999", "Timestamp: 0d 23:59:59"},
      {"8640000", "Timestamp: 1d 00:00:00"},
      {"123456789", "Timestamp: 14d 06:56:07"},
      {"4294967295", "Timestamp: 497d 02:27:52"},
      {"4294967296", std::nullopt},              // its low 32 bits are 0
      {"4294967396", "Timestamp: 0d 00:00:01"},  // low 32 bits: 100
      {"abc", "Timestamp: 0d 00:00:00"},
      {"", "Timestamp: 0d 00:00:00"},
      {"12a", "Timestamp: 0d 00:00:00"},
      {"-", "Timestamp: 0d 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(komumikacna::UpTimeLine(c.value), c.line);
  }
}

// Sent by net-snmp's snmptrap: SNMPv2c, community "public", sysUpTime.0 123456789, trap OID
// 1.3.6.1.4.1.38783.0.1 and 1.3.6.1.4.1.38783.1.0 = "hello".
const std::string kV2cTrap =
    Hex("305c02010104067075626c6963a74f02043a397a150201000201003041301006082b06010201010300430407"
        "5bcd153018060a2b060106030101040100060a2b0601040182ae7f00013013060a2b0601040182ae7f010004"
        "0568656c6c6f");

// Sent by net-snmp's snmptrap: SNMPv3 authNoPriv, user "alice", context "ctx", sysUpTime.0 0,
// and 1.3.6.1.4.1.38783.1.0 = INTEGER 5.
const std::string kV3Trap =
    Hex("3081a70201033011020455416470020300ffe3040101020103042b302904088000000001020304020101020303"
        "7d890405616c696365040c41927240f23d97c5ed263b2304003062041180001f888024223d069c8a1f6b0000"
        "00000403637478a74802040ee24001020100020100303a300d06082b060102010103004301003018060a2b06"
        "0106030101040100060a2b0601040182ae7f0001300f060a2b0601040182ae7f0100020105");

// SNMPv1 Trap-PDU: the time stamp field is not shown; only a sysUpTime.0 varbind gives a line.
std::string V1Trap(const std::string& varbinds) {
  const std::string pdu = Oid("1.3.6.1.4.1.38783") + Hex("40 04 C0 A8 01 14") + Int(6) + Int(17) +
                          Hex("43 03 01 E2 40") + Tlv(0x30, varbinds);
  return Tlv(0x30, Int(0) + Octets("trapcom") + Tlv(0xA4, pdu));
}

std::string FirstLine(const std::string& version, std::size_t length) {
  return std::string("\r\n") + kStamp + "Trap v." + version + " from: " + kSender + ":" +
         std::to_string(kSenderPort) + "\tLength: " + std::to_string(length);
}

// Unlike the first line of a decoded block, this one carries neither version nor port. Octet
// numbers in the reason count from 1.
std::string NotDecodedLine(std::size_t length, const std::string& reason) {
  return std::string("\r\n") + kStamp + "Trap from: " + kSender +
         "\tLength: " + std::to_string(length) + " - NOT Decoded! " + reason;
}

// A decoded datagram's posts: its block as one text, the first line and then `lines`, each
// after CR LF; then the status summary.
Posts Shown(const std::string& version, std::size_t length, const std::vector<std::string>& lines) {
  std::string block = FirstLine(version, length);
  for (const std::string& line : lines) block += "\r\n" + line;
  return {{TrapLogAdd, block}, {StatusText, "Trap v." + version + " from: " + kSender}};
}

Posts PostsFor(const std::string& datagram, bool debug = false) {
  snmp::SnmpMessage record;
  return komumikacna::DatagramPosts(record, {datagram, kSender, kSenderPort}, kStamp, debug);
}

struct BlockCase {
  const char* name;
  std::string datagram;
  Posts expected;
};

// Found by GoogleTest through the argument's namespace, so a failing case is reported by its name
// and not by its raw contents.
void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

class TrapBlockTest : public testing::TestWithParam<BlockCase> {};

TEST_P(TrapBlockTest, PostsExactlyTheBlock) {
  const BlockCase& c = GetParam();
  // Comparing the whole vectors also fixes the number and order of the posts, so an extra or
  // missing one fails too.
  EXPECT_EQ(PostsFor(c.datagram), c.expected);
}

// The sysUpTime.0 varbind stands second, and its Timestamp line is expected second too: the lines
// follow the order of the varbinds. Its first value octet, 83, has the top bit set, so 8640000
// comes out only when the octets are read as unsigned.
const std::string kV1WithUpTime =
    V1Trap(VarbindElement("1.3.6.1.4.1.38783.2.1", Octets("Input 1 ON")) +
           VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 03 83 D6 00")));  // 8640000
const std::string kV2cUpTimeZero =
    CommunityMessage(1, "quorin", 0xA7, 7,
                     VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 01 00")) +
                         VarbindElement("1.3.6.1.6.3.1.1.4.1.0", Oid("1.3.6.1.4.1.38783.0.2")));
const std::string kGetRequest =
    CommunityMessage(1, "quorin", 0xA0, 1, VarbindElement("1.3.6.1.2.1.1.5.0", Hex("05 00")));
// 0x63 is 99 hundredths: less than a second, but not zero, so a Timestamp line with 00:00:00 is
// expected, where kV2cUpTimeZero gets none.
const std::string kInform =
    CommunityMessage(1, "public", 0xA6, 99, VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 01 63")));
const std::string kV1Empty = V1Trap("");
// A community message whose version field is 2: only versions above 2 show the SNMPv3 names.
const std::string kVersion2 = Tlv(0x30, Int(2) + kV2cTrap.substr(5));

// The totals in the reasons come from the datagram's own header. In the plain text, h is read as a
// tag and e (0x65 = 101) as the length, so 2 + 101 = 103 octets are expected and 20 are there. In
// the trap cut at 48, 5C is 92, which makes 94. After 30 82 only one of two length octets is
// present, so no total can be named. In kV3Trap index 21 is msgFlags, and the scoped PDU starts at
// index 70, which is octet 71.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, TrapBlockTest,
    testing::Values(
        BlockCase{"V2cTrapFromNetSnmp", kV2cTrap,
                  Shown("1", 94,
                        {"Community: public", "Timestamp: 14d 06:56:07",
                         "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
                         "MIB: 1.3.6.1.4.1.38783.1.0\tData: hello"})},
        BlockCase{"V1TrapIsVersion0AndShowsOnlyItsVarbinds", kV1WithUpTime,
                  Shown("0", kV1WithUpTime.size(),
                        {"Community: trapcom", "MIB: 1.3.6.1.4.1.38783.2.1\tData: Input 1 ON",
                         "Timestamp: 1d 00:00:00"})},
        BlockCase{"V1TrapWithoutVarbinds", kV1Empty,
                  Shown("0", kV1Empty.size(), {"Community: trapcom"})},
        BlockCase{"V3TrapShowsContextAndUserInsteadOfCommunity", kV3Trap,
                  Shown("3", 170,
                        {"Context Name: ctx\tUser Name: alice",
                         "Security: authNoPriv, not authenticated (user not configured)",
                         "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
                         "MIB: 1.3.6.1.4.1.38783.1.0\tData: 5"})},
        BlockCase{"Version2ShowsItsCommunity", kVersion2,
                  Shown("2", kVersion2.size(),
                        {"Community: public", "Timestamp: 14d 06:56:07",
                         "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
                         "MIB: 1.3.6.1.4.1.38783.1.0\tData: hello"})},
        BlockCase{"UpTimeZeroGivesNoTimestampLine", kV2cUpTimeZero,
                  Shown("1", kV2cUpTimeZero.size(),
                        {"Community: quorin",
                         "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.2"})},
        BlockCase{"GetRequestIsShownLikeATrap", kGetRequest,
                  Shown("1", kGetRequest.size(),
                        {"Community: quorin", "MIB: 1.3.6.1.2.1.1.5.0\tData: "})},
        BlockCase{"InformRequestIsShownLikeATrap", kInform,
                  Shown("1", kInform.size(), {"Community: public", "Timestamp: 0d 00:00:00"})},
        BlockCase{"NotSnmpGivesTheNotDecodedLineWithoutPort",
                  "hello, trap receiver",
                  {{TrapLogAdd, NotDecodedLine(20, "truncated at octet 20 of 103")}}},
        BlockCase{
            "EmptyDatagramIsNotDecoded", "", {{TrapLogAdd, NotDecodedLine(0, "empty datagram")}}},
        BlockCase{"TruncatedDatagramSaysWhere",
                  kV2cTrap.substr(0, 48),
                  {{TrapLogAdd, NotDecodedLine(48, "truncated at octet 48 of 94")}}},
        BlockCase{"LengthOctetsCutSaysWhere",
                  Hex("30 82 01"),
                  {{TrapLogAdd, NotDecodedLine(3, "truncated at octet 3")}}},
        BlockCase{"V3WithPrivacyWithoutEncryptedPduIsNotDecoded",
                  // kV3Trap with msgFlags 03: its scoped PDU is a SEQUENCE, not the encrypted
                  // octets.
                  kV3Trap.substr(0, 21) + '\x03' + kV3Trap.substr(22),
                  {{TrapLogAdd, NotDecodedLine(170, "no encrypted scoped PDU at octet 71")}}}),
    [](const testing::TestParamInfo<BlockCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(TrapBlock, RecordIsReusedWithoutCarryingVarbindsOver) {
  snmp::SnmpMessage record;
  const komumikacna::TrapDatagram first{kV2cTrap, kSender, kSenderPort};
  const komumikacna::TrapDatagram second{kV1Empty, kSender, kSenderPort};
  // The two posts are the block and the status summary. The record is expected to be empty again
  // right after the call, so the next datagram cannot show these varbinds.
  EXPECT_EQ(komumikacna::DatagramPosts(record, first, kStamp, false).size(), 2u);
  EXPECT_EQ(record.VarbindCount(), 0);
  EXPECT_EQ(komumikacna::DatagramPosts(record, second, kStamp, false), PostsFor(kV1Empty));
}

class TrapDebugLinesTest : public testing::Test {
 protected:
  // Runs also when an ASSERT ends the test early, so a changed HexDumpBrackets does not reach
  // another test.
  void TearDown() override { komumikacna::ResetSettings(); }
};

TEST_F(TrapDebugLinesTest, GoodTrapIsPrecededBySenderAndBlankedBytes) {
  const std::string datagram = CommunityMessage(
      1, "a\tb", 0xA7, 1, VarbindElement("1.3.6.1.4.1.38783.1.0", Octets("x\r\ny")));
  ASSERT_EQ(datagram.size(), 43u);
  const std::string shown = "[" + komumikacna::BlankControlChars(datagram) + "]";
  // Checks BlankControlChars itself, as the expected line is made with it and would agree with the
  // receiver even if it blanked nothing. The 4 keeps the leading zero byte in the set.
  ASSERT_EQ(shown.find_first_of(std::string("\0\t\r\n", 4)), std::string::npos);
  Posts expected{{LogStamped, "SNMP Trap from: 192.168.1.20:1024  Length: 43"},
                 {LogStamped, shown}};
  const Posts block = PostsFor(datagram);
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(PostsFor(datagram, true), expected);
}

TEST_F(TrapDebugLinesTest, RawDumpOfAnUndecodableDatagramFollowsTheBracketSwitch) {
  // 02 is the INTEGER tag, not the 30 of a SEQUENCE, so decoding stops at the first octet.
  const std::string datagram("\x02\x01\x00\x0D", 4);
  // 00 and 0D turn into spaces while 02 and 01 pass through. These brackets belong to the line and
  // stay in both cases; the switch changes only the dump.
  const Posts head{{LogStamped, "SNMP Trap from: 192.168.1.20:1024  Length: 4"},
                   {LogStamped, std::string("[\x02\x01  ]")}};
  struct Case {
    bool brackets;
    const char* dump;
  };
  for (const Case c : {Case{true, "[ 02 01 00 0D ]"}, Case{false, "02 01 00 0D"}}) {
    SCOPED_TRACE(c.dump);
    komumikacna::HexDumpBrackets = c.brackets;
    Posts expected = head;
    // The dump stands after the blanked bytes and before the NOT Decoded line; no status summary
    // follows.
    expected.push_back({LogStamped, std::string("Decode failed! Raw data: ") + c.dump});
    expected.push_back(
        {TrapLogAdd, NotDecodedLine(4, "not an SNMP message (no SEQUENCE at octet 1)")});
    EXPECT_EQ(PostsFor(datagram, true), expected);
  }
}

}  // namespace
