/*
 * Checks the small text and address helpers: hex dumps, blanked control bytes, log time stamps,
 * size texts, the local address list, the start values of the shared settings and the device's
 * HTTP requests. Many cases pair an input with its exact text, so spaces and line ends count too.
 * The settings and the interface lister are process-wide, so a test that changes one has to put it
 * back before it ends.
 */
#include "komumikacna/text_helpers.h"

#include <gtest/gtest.h>

#include <regex>

#include "komumikacna/http/http_requests.h"
#include "komumikacna/settings.h"
#include "net/clock.h"
#include "net/local_addresses.h"

using namespace komumikacna;

TEST(HexDump, FollowsTheBracketSwitch) {
  ResetSettings();
  // The length is given because the first byte is zero: built from the bare literal, the string
  // would end there and be empty.
  const std::string frame("\x00\x1D\x00\x00\x00\x06", 6);
  EXPECT_EQ(HexDump(frame), "[ 00 1D 00 00 00 06 ]");
  EXPECT_EQ(HexDump("\x0A\xFF"), "[ 0A FF ]");
  EXPECT_EQ(HexDump(""), "[ ]");
  HexDumpBrackets = false;
  EXPECT_EQ(HexDump(frame), "00 1D 00 00 00 06");
  EXPECT_EQ(HexDump(""), "");
  ResetSettings();
}

TEST(BlankControlChars, BlanksOnlyTheListedBytes) {
  // The literal is split after \x09 and \x00 because a hex escape takes in every hex digit that
  // follows, and B and C are hex digits. The 12 keeps the zero byte and what comes after it.
  const std::string in("A\x09" "B\x0D\x0A\x00" "C\x07\x08\x1A\x0B\x0C", 12);
  EXPECT_EQ(BlankControlChars(in), std::string("A B   C   \x0B\x0C"));
}

TEST(TimeStamp, HasTheLogPattern) {
  EXPECT_TRUE(std::regex_match(net::TimeStamp(), std::regex(R"(\d{8}-\d{6}\.\d{3})")));
}

TEST(SizeText, BoundariesAndForms) {
  struct Case {
    std::int64_t n;
    const char* long_form;
    const char* short_form;
  };
  const std::int64_t k = 1024, m = k * k, g = m * k, t = g * k;
  // The unit changes only past a power of 1024, not at it: 1024 is still 1.024k in thousands, 1025
  // is 1025 / 1024 = 1.001 Ki, and m still reads 1024.000 Ki.
  const Case cases[] = {
      {0, "      0   ", "       0"},
      {1, "  0.001k ", "  0.0 k "},
      {1024, "  1.024k ", "  1.0 k "},
      {1025, "  1.001 Ki", "  1.0 Ki"},
      {m, "1024.000 Ki", "1024.0 Ki"},
      {m + 1, "  1.000 Mi", "  1.0 Mi"},
      {g, "1024.000 Mi", "1024.0 Mi"},
      {g + 1, "  1.000 Gi", "  1.0 Gi"},
      {t, "1024.000 Gi", "1024.0 Gi"},
      {t + 1, "  1.000 Ti", "  1.0 Ti"},
      {-1500, " -1.500k ", " -1.5 k "},
      {-3 * m, "-3145.728k ", "-3145.7 k "},  // negatives always in thousands
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizeText(c.n), c.long_form) << c.n;
    EXPECT_EQ(SizeTextShort(c.n), c.short_form) << c.n;
  }
  EXPECT_EQ(SizeText(1536, ','), "  1,500 Ki");
}

TEST(LocalAddresses, JoinsIpv4AddressesOfTheInterfaces) {
  using List = std::optional<std::vector<std::string>>;
  const struct {
    List interfaces;
    const char* expected;
  } cases[] = {
      {List{{"192.168.1.10", "fe80::1", "10.0.0.5"}}, "192.168.1.10,10.0.0.5,"},
      {List{{"fe80::1"}}, ","},
      {List{std::vector<std::string>{}}, ","},
      {std::nullopt, "0.0.0.0,"},
  };
  for (const auto& c : cases) {
    net::SetInterfaceLister([&] { return c.interfaces; });
    EXPECT_EQ(net::LocalAddresses(), c.expected);
  }
  // The last lambda refers to cases, a local of this test, so it must not stay installed once the
  // test returns.
  net::SetInterfaceLister({});
  const std::string real = net::LocalAddresses();
  EXPECT_EQ(real.back(), ',');
  EXPECT_EQ(real.find("127.0.0.1"), std::string::npos) << "loopback is left out";
}

TEST(SharedSettings, StartValues) {
  ResetSettings();
  EXPECT_EQ(BroadcastAddress.Get(), "255.255.255.255");
  EXPECT_EQ(PostResponse.Get(), "set FIN\r\n");
  EXPECT_TRUE(BindAllLocal);
  EXPECT_TRUE(HexDumpBrackets);
  EXPECT_EQ(DefaultCredentials().user, "admin");
  EXPECT_EQ(DefaultCredentials().password, "tupol");
}

TEST(HttpRequests, StatusXmlAndLogCsv) {
  EXPECT_EQ(StatusXmlRequest("admin", "tupol"), "GET /status.xml?a=admin:tupol HTTP/1.1\r\n\r\n");
  EXPECT_EQ(StatusXmlRequest("", ""), "GET /status.xml?a=: HTTP/1.1\r\n\r\n");
  // With an empty password the colon is still encoded: the Base64 text is that of the user name
  // and a colon.
  EXPECT_EQ(LogCsvRequest("10.0.0.7", "admin", ""),
            "GET /logger/log.csv HTTP/1.1\r\nHost: 10.0.0.7\r\n"
            "Authorization: Basic YWRtaW46\r\nConnection: close\r\n\r\n");
}

TEST(HttpRequests, Base64WithPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"admin:tupol", "YWRtaW46dHVwb2w="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in), out) << in;
  EXPECT_EQ(Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(HttpRequests, AddressNormalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.2", "192.168.1.2:80"},
      {"http://192.168.1.2", "192.168.1.2:80"},
      {"192.168.1.2:8080/status.xml", "192.168.1.2:8080"},
      {"https://dev1:443/x", "dev1:443"},
      {"dev1:", "dev1:"},
  };
  for (const auto& [field, expected] : cases) {
    EXPECT_EQ(NormaliseDeviceAddress(field).field, expected) << field;
  }
}
