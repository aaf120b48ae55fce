// The MQTT outlet's pure parts: UTF-8 repair, topic levels, JSON strings and numbers, spool
// records and broker URLs.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "komumikacna/outlets/mqtt_broker_url.h"
#include "komumikacna/outlets/mqtt_messages.h"

namespace {

using namespace komumikacna::outlets;

constexpr char kR[] = "\xEF\xBF\xBD";  // U+FFFD

TEST(MqttMessages, RepairsIllFormedUtf8OneReplacementPerMaximalPart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain \xC3\x9C \xE2\x82\xAC \xF0\x9F\x98\x80", "plain \xC3\x9C \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xFF", kR},
      {"\xC0\xAF", std::string(kR) + kR},            // overlong '/': two bytes never valid
      {"\xE0\x80\xAF", std::string(kR) + kR + kR},   // overlong 3-byte form
      {"\xED\xA0\x80", std::string(kR) + kR + kR},   // a surrogate
      {"\xF4\x90\x80\x80", std::string(kR) + kR + kR + kR},  // past U+10FFFF
      {"\xE2\x82", kR},                              // cut short: one part
      {"\xE2\x82x", std::string(kR) + "x"},
      {"\xF0\x9F\x98", kR},
      {"a\x80" "b", std::string("a") + kR + "b"},  // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST(MqttMessages, KeepsEachNameOneTopicLevelAndTwoNamesApart) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Temperature", "Temperature"},
      {"a/b", "a%2Fb"},
      {"+#", "%2B%23"},
      {std::string("x\0y", 3), "x%00y"},
      {"tab\there\n", "tab%09here%0A"},
      {"a%2Fb", "a%252Fb"},  // not the same topic as "a/b"
      {"\"Ü\" \xFF", std::string("\"Ü\" ") + kR},
      {"$SYS", "$SYS"},  // never the first level: the prefix comes first
  };
  for (const auto& c : cases) EXPECT_EQ(TopicLevel(c.in), c.out) << c.in;
  EXPECT_EQ(TopicPrefix("site/hall+1"), "site/hall%2B1");
  const std::string long_name = std::string(kMaxTopicLevel - 1, 'x') + "\xC3\x9C";
  EXPECT_EQ(TopicLevel(long_name), std::string(kMaxTopicLevel - 1, 'x'));  // cut at a character
}

TEST(MqttMessages, EscapesJsonStringsExactly) {
  const char raw[] = "q\" b\\ \b\f\n\r\t \x01\x1F\x7F \0";
  EXPECT_EQ(JsonString(std::string(raw, sizeof raw - 1)),
            "\"q\\\" b\\\\ \\b\\f\\n\\r\\t \\u0001\\u001f\x7F \\u0000\"");
  EXPECT_EQ(JsonString("\xC3\x9C\xC3"), std::string("\"\xC3\x9C") + kR + "\"");
}

TEST(MqttMessages, WritesNumbersThatReadBackTheSame) {
  for (const double value : {0.0, -0.0, 2121.0, 0.1 + 0.2, 1e21, -1.5e-300, 5e-324,
                             std::numeric_limits<double>::max()}) {
    const std::string text = JsonNumber(value);
    double back = 1;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, value) << text;
    EXPECT_EQ(std::signbit(back), std::signbit(value)) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789.-+e"), std::string::npos) << text;
  }
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
}

TEST(MqttMessages, RecordsCarryTheirMessageAndRefuseDamage) {
  const MqttMessage message = SampleMessage("kovraf", "127.0.0.2:502", "a/b", 0, 1, 1ull << 40);
  const std::string record = EncodeRecord(message);
  EXPECT_EQ(DecodeRecord(record), message);
  EXPECT_FALSE(DecodeRecord(""));
  EXPECT_FALSE(DecodeRecord(record.substr(0, 15)));  // cut inside the topic
  std::string other_format = record;
  other_format[0] = 2;
  EXPECT_FALSE(DecodeRecord(other_format));
}

TEST(MqttBrokerUrl, ReadsWhatAUrlSays) {
  const struct {
    std::string url;
    MqttBroker broker;
  } good[] = {
      {"mqtt://broker.example:1884", {false, "", "broker.example", 1884}},
      {"mqtt://10.0.0.1", {false, "", "10.0.0.1", 1883}},
      {"mqtts://site@broker.example/", {true, "site", "broker.example", 8883}},
      {"mqtt://[::1]:1999", {false, "", "::1", 1999}},
  };
  for (const auto& c : good) {
    std::string error;
    const auto broker = ParseBrokerUrl(c.url, error);
    ASSERT_TRUE(broker) << c.url << ": " << error;
    EXPECT_EQ(*broker, c.broker) << c.url;
  }
  EXPECT_EQ(BrokerText({true, "site", "::1", 8883}), "mqtts://site@[::1]:8883");
  for (const char* bad : {"http://host", "mqtt://", "mqtt://host:", "mqtt://host:0",
                          "mqtt://host:65536", "mqtt://host:12x", "mqtt://host/topic",
                          "mqtt://[::1", "mqtt://user:pass@host"}) {
    std::string error;
    EXPECT_FALSE(ParseBrokerUrl(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(error.find("pass@"), std::string::npos);
  }
}

}  // namespace
