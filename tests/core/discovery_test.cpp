// The discovery reply layout, the de-duplication of serials, and the devices table's
// model/firmware reading and web page address.
#include "komumikacna/discovery/discovery.h"

#include <gtest/gtest.h>

#include <string>

#include "komumikacna/http/device_web_page.h"
#include "komumikacna/discovery/model_firmware.h"

namespace komumikacna {
namespace {

// One raw reply and the three parts it must be split into. The name also becomes part of the
// test's name.
struct ReplyCase {
  const char* name;
  std::string reply;
  DiscoveryReply expected;
};

// Runs the one test body below once for each entry of the Layouts list.
class ParseDiscoveryReplyTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ParseDiscoveryReplyTest, GivesHostnameSerialAndAddress) {
  const DiscoveryReply got = ParseDiscoveryReply(GetParam().reply);
  EXPECT_EQ(got.hostname, GetParam().expected.hostname);
  EXPECT_EQ(got.serial, GetParam().expected.serial);
  EXPECT_EQ(got.address, GetParam().expected.address);
}

// The serial is in its normalised form, with colons, while the replies below send it with dashes
// or dots. Replies that differ only in line breaks, separators or blanks must all come out as this
// value.
const DiscoveryReply kDevice{"DEV280", "00:1A:2B:3C:4D:5E", "http://192.168.1.2"};

// The first line is the hostname, the second the serial, and whatever follows is joined into the
// address. With a single break there is no serial, and with none the whole text, less its blanks,
// becomes the address. An empty second line leaves the serial empty, so "serial" and "addr" then
// both land in the address. The last case passes its length of 8 because a string built from the
// bare literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ParseDiscoveryReplyTest,
    testing::Values(
        ReplyCase{"CrLf", "DEV280\r\n00-1A-2B-3C-4D-5E\r\nhttp://192.168.1.2\r\n", kDevice},
        ReplyCase{"Lf", "DEV280\n00-1A-2B-3C-4D-5E\nhttp://192.168.1.2\n", kDevice},
        ReplyCase{"CrOnly", "DEV280\r00-1A-2B-3C-4D-5E\rhttp://192.168.1.2", kDevice},
        ReplyCase{"DotsBecomeColons", "DEV280\n00.1A.2B.3C.4D.5E\nhttp://192.168.1.2", kDevice},
        ReplyCase{"BlanksRemovedEverywhere",
                  " DEV 280 \r\n 00-1A-2B -3C-4D-5E\r\n http:// 192.168.1.2 \r\n", kDevice},
        ReplyCase{
            "NoLineBreak", "no line break at all here, 31+", {"", "", "nolinebreakatallhere,31+"}},
        ReplyCase{"OneLineBreak", "host\nrest of it", {"host", "", "restofit"}},
        // Pairs of LFs collapse in one pass: three LFs leave two, so an empty serial follows.
        ReplyCase{"ThreeLfs", "host\n\n\nserial\naddr", {"host", "", "serialaddr"}},
        ReplyCase{"FourLfs", "host\n\n\n\nserial\naddr", {"host", "", "serialaddr"}},
        ReplyCase{
            "CrLfCrLfIsOneEmptyLine", "host\r\n\r\nserial\r\naddr", {"host", "", "serialaddr"}},
        ReplyCase{"AddressLinesJoined", "h\ns\nhttp://a\n:8080\n", {"h", "s", "http://a:8080"}},
        ReplyCase{"SerialSeparatorsOnlyInSerial",
                  "a-b.c\nx-y.z\nhttp://d-e.f",
                  {"a-b.c", "x:y:z", "http://d-e.f"}},
        ReplyCase{"ZeroAndTabBytesKept",
                  std::string("h\tx\n\0s\na", 8),
                  {"h\tx", std::string("\0s", 2), "a"}}),
    [](const testing::TestParamInfo<ReplyCase>& param_info) {
      // GoogleTest accepts only letters, digits and underscores here and needs each name to be
      // unique, so the case names are written without blanks.
      return std::string(param_info.param.name);
    });

struct SerialCase {
  const char* remembered;
  const char* asked;
  bool known;
};

// Only the first 17 characters count, the length of six hex pairs with five separators. A serial
// shorter than that is not recognised even when the same text was remembered, so "SN1234" asked
// after "SN1234" is still unknown.
TEST(RunSerialsTest, SerialsAreOneDeviceByTheirFirst17CharactersInAnyCase) {
  const SerialCase cases[] = {
      {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5E", true},
      {"00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5E", true},
      {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5EXYZ", true},
      {"00:1A:2B:3C:4D:5E-one", "00:1a:2b:3c:4d:5e-two", true},
      {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F", false},
      {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5", false},  // 16 characters: never a repeat
      {"SN1234", "SN1234", false},                       // short serials always add a row
      {"", "", false},
  };
  for (const SerialCase& c : cases) {
    // A fresh object for each case, since several cases remember the same serial and would
    // otherwise answer for one another.
    RunSerials serials;
    serials.Remember(c.remembered);
    EXPECT_EQ(serials.SerialKnown(c.asked), c.known) << c.remembered << " / " << c.asked;
  }
}

TEST(RunSerialsTest, CountsEveryDeviceWithoutCap) {
  RunSerials serials;
  EXPECT_EQ(serials.FoundCount(), 0u);
  for (int i = 0; i < 1100; ++i) {
    // The prefix has 12 characters and the number 5, from 10000 to 11099, which makes exactly 17.
    // A shorter number would never be recognised, and in a longer one the last digits would not
    // count.
    const std::string serial = "00:00:00:00:" + std::to_string(10000 + i);
    ASSERT_FALSE(serials.SerialKnown(serial));
    serials.Remember(serial);
  }
  // Too short to be recognised later, yet it counts as found: 1100 + 1 = 1101.
  serials.Remember("short");
  EXPECT_EQ(serials.FoundCount(), 1101u);
  // The first and the last serial are both still known, so nothing was pushed out by the later
  // ones.
  EXPECT_TRUE(serials.SerialKnown("00:00:00:00:10000"));
  EXPECT_TRUE(serials.SerialKnown("00:00:00:00:11099"));
}

TEST(ModelFirmwareTest, ReadFromTheReply) {
  const std::string forty = "0123456789012345678901234567890123456789";
  struct Case {
    std::string reply;
    ModelFirmware expected;
  };
  // Tags match in any case and the first of a repeated tag wins. A value ends at its closing tag,
  // or at the end of the text if there is none, and is cut to 40 characters: the 43 of the third
  // case lose their XYZ. A 401 status gives "?" for both, even when a name follows it, which keeps
  // a refused login apart from a reply without tags, where both are empty.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n\r\n<status><DEVICENAME>DEV280</DEVICENAME><FWVER>1.2.3</FWVER>",
       {"DEV280", "1.2.3"}},
      {"<DeviceName>DEV280</DeviceName><fwVer>v2</fwVer>", {"DEV280", "v2"}},
      {"<devicename>" + forty + "XYZ</devicename><FWVER>" + forty + "</FWVER>", {forty, forty}},
      {"<DEVICENAME>" + forty + "<FWVER>x", {forty, "x"}},
      {"<DEVICENAME>first</DEVICENAME><DEVICENAME>second</DEVICENAME>", {"first", ""}},
      {"HTTP/1.1 401 Unauthorized\r\n\r\n<DEVICENAME>DEV280</DEVICENAME>", {"?", "?"}},
      {"HTTP/1.1 401 UNAUTHORIZED\r\n\r\n", {"?", "?"}},
      {"HTTP/1.1 401 unauthorized\r\n\r\n", {"?", "?"}},
      {"", {"", ""}},
      {"HTTP/1.1 200 OK\r\n\r\nno tags", {"", ""}},
      {"<DEVICENAME>", {"", ""}},
      {"<DEVICENAME>short", {"short", ""}},
  };
  for (const Case& c : cases) {
    const ModelFirmware got = ParseModelFirmware(c.reply);
    EXPECT_EQ(got.model, c.expected.model) << c.reply;
    EXPECT_EQ(got.firmware, c.expected.firmware) << c.reply;
  }
}

TEST(DeviceWebPageTest, InsertsTheLoginAndOpensOnlyWebAddresses) {
  struct Case {
    const char* address;
    const char* user;
    const char* password;
    DeviceWebPage expected;
  };
  // The login goes in after the first "://" only, so a second one in the address stays as it is,
  // and an address without any is left unchanged. The url is filled in even when the page is not
  // to be opened, so a caller has to look at `open`. The scheme must match as a whole, in any
  // case: httpx is refused. The status line shows the address as given, without the login.
  const Case cases[] = {
      {"http://192.168.1.2",
       "admin",
       "pw",
       {true, "http://admin:pw@192.168.1.2", "Open WEB: http://192.168.1.2"}},
      {"HTTPS://dev1:8443/x",
       "u",
       "p",
       {true, "HTTPS://u:p@dev1:8443/x", "Open WEB: HTTPS://dev1:8443/x"}},
      {"hTTp://d", "", "", {true, "hTTp://:@d", "Open WEB: hTTp://d"}},
      {"http://a://b", "u", "p", {true, "http://u:p@a://b", "Open WEB: http://a://b"}},
      {"file:///etc/passwd",
       "u",
       "p",
       {false, "file://u:p@/etc/passwd",
        "Not opened, only http:// and https:// addresses: file:///etc/passwd"}},
      {"192.168.1.2",
       "u",
       "p",
       {false, "192.168.1.2", "Not opened, only http:// and https:// addresses: 192.168.1.2"}},
      {"httpx://d",
       "u",
       "p",
       {false, "httpx://u:p@d", "Not opened, only http:// and https:// addresses: httpx://d"}},
      {"", "u", "p", {false, "", "Not opened, only http:// and https:// addresses: "}},
  };
  for (const Case& c : cases) {
    const DeviceWebPage got = DeviceWebPageFor(c.address, c.user, c.password);
    EXPECT_EQ(got.open, c.expected.open) << c.address;
    EXPECT_EQ(got.url, c.expected.url) << c.address;
    EXPECT_EQ(got.status, c.expected.status) << c.address;
  }
}

}  // namespace
}  // namespace komumikacna
