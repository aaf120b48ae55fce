// Values read by their MIB syntax: DISPLAY-HINTs, enumerations, BITS, units, the hex shown
// when a string does not fit its hint, and a node's syntax in one line. The expected texts are
// what net-snmp 5.9 prints for the same value and hint.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mib_tree_builder.h"
#include "snmp/mib/display_hint.h"
#include "snmp/mib/mib_database.h"
#include "snmp/mib/value_render.h"
#include "snmp/snmp_ber.h"

namespace {

using snmp::mib::BaseType;
using snmp::mib::Database;
using snmp::mib::EnumItem;
using snmp::mib::Node;
using snmp::mib::NodeId;
using snmp::mib::NodeKind;

std::string Octets(std::string_view hex) {
  std::string octets;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    octets += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return octets;
}

TEST(IntegerHint, ReadsAsNetSnmpPrintsIt) {
  struct Case {
    std::int64_t value;
    const char* hint;
    const char* text;
  };
  const Case cases[] = {
      {1234, "d-2", "12.34"},
      {-1234, "d-2", "-12.34"},
      // net-snmp writes no zero before the point.
      {-5, "d-2", "-.05"},
      {5, "d-3", ".005"},
      {-12, "d-3", "-.012"},
      {0, "d-2", ".00"},
      {5, "d-10", ".0000000005"},
      {12345, "d-2x", "123.45"},
      {-2147483648, "d-2", "-21474836.48"},
      {4294967295, "d-2", "42949672.95"},  // a Gauge32
      {5, "d-0", "5"},
      {5, "d", "5"},
      {255, "x", "ff"},
      {-1, "x", "ffffffffffffffff"},
      {8, "o", "10"},
      {5, "b", "00000000000000000000000000000101"},
      {-5, "b", "11111111111111111111111111111011"},
      {5, "X", "5"},
      {-7, " d", "-7"},
      {42, "", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hint) + " of " + std::to_string(c.value));
    EXPECT_EQ(snmp::mib::IntegerWithHint(c.value, c.hint), c.text);
  }
}

TEST(OctetStringHint, ReadsAsNetSnmpPrintsIt) {
  struct Case {
    const char* hint;
    const char* hex;
    std::optional<std::string> text;
  };
  const char* const kDateAndTime = "2d-1d-1d,1d:1d:1d.1d,1a1d:1d";
  const Case cases[] = {
      {"1x:", "001a2b", "0:1a:2b"},
      // A lone octet without a separator, at the hint's end, gets two digits.
      {"1x", "001a2b", "001a2b"},
      {"0a1x", "410b0c", "A0b0c"},
      {"1x-:", "001a2b", "0-:1a-:2b"},
      {"2x", "001a2b0c", "1a2b0c"},
      {"1d.", "01020304", "1.2.3.4"},
      {"1d.1d.1d.1d/1d", "0102030405", "1.2.3.4/5"},
      {"1d", "ff", "255"},
      {"8d", "ffffffffffffffff", "-1"},
      {"1o,", "0102", "1,2"},
      {"1dd", "0102", "1d2"},  // with a width, any character after the format separates
      {"d", "0102", "12"},
      {"*1x:", "030a0b0c0d", "a:b:c:d"},
      // The repeat's separator comes before its terminator; the field, read again, repeats once.
      {"*1x:/", "020a0b020c0d", "a:b:/2:/c:/d"},
      {"*1x:", "0041", "41"},
      {"0a", "414243", "ABC"},  // a zero width reads one octet
      {"1a0x:1d", "414243", "A42:67"},
      {"2a:", "414243", "AB:C"},
      {"255a", "616263", "abc"},
      {"255t", "c3a9c3a9", "\xc3\xa9\xc3\xa9"},
      // A field holding a NUL is written as net-snmp quotes strings.
      {"255a", "61620063", "ab.c"},
      {"255a", "22005c0a", "\\\".\\\\\n"},
      {"1a", "0080", ".\x80"},
      {"1d", "", ""},
      {kDateAndTime, "07eb010304262000", "2027-1-3,4:38:32.0"},
      {kDateAndTime, "07eb0103042620002b0000", "2027-1-3,4:38:32.0,+0:0"},
      {kDateAndTime, "07eb0103042620002d0530", "2027-1-3,4:38:32.0,-5:48"},
      {kDateAndTime, "07eb01030426", "2027-1-3,4:38"},
      {kDateAndTime, "07eb01030426200000", "2027-1-3,4:38:32.0,."},
      {"1z", "010203", std::nullopt},
      {"1d1z", "01", "1"},              // the bad format is never reached
      {"2x.", "001a2b", std::nullopt},  // the last number wants an octet more than there is
      {"3x", "01020304050607", std::nullopt},
      {"1", "01", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hint) + " of " + c.hex);
    EXPECT_EQ(snmp::mib::OctetsWithHint(Octets(c.hex), c.hint), c.text);
  }
}

class ValueRender : public testing::Test {
 protected:
  ValueRender() {
    testing_support::MibTreeBuilder tree;
    // Scalars under the root, each at the arc of its place.
    const auto add = [&tree](std::string name, BaseType syntax) {
      return &tree.At(tree.Add(Database::kRoot, tree.NextId(), std::move(name), 0,
                               NodeKind::kScalar, syntax));
    };
    Node* node = add("status", BaseType::kInteger);
    node->enums = {{1, "up"}, {2, "down"}, {3, "testing"}};
    node = add("temperature", BaseType::kInteger);
    node->display_hint = "d-2";
    node->units = "degrees C";
    node = add("flags", BaseType::kBits);
    node->enums = {{0, "first"}, {1, "second"}, {8, "ninth"}};
    node = add("mac", BaseType::kOctetString);
    node->conventions = {"MacAddress"};
    node->display_hint = "1x:";
    node->ranges = {{6, 6}};
    node = add("when", BaseType::kOctetString);
    node->display_hint = "2d-1d-1d,1d:1d:1d.1d,1a1d:1d";
    node = add("odd", BaseType::kOctetString);
    node->display_hint = "1z";
    node->units = "octets";
    node = add("sized", BaseType::kOctetString);
    node->display_hint = "2d";
    node->units = "octets";
    node = add("packets", BaseType::kCounter32);
    node->units = "packets";
    node = add("uptime", BaseType::kTimeTicks);
    node->units = "centiseconds";
    node = add("descr", BaseType::kOctetString);
    node->conventions = {"DisplayString"};
    node->display_hint = "255a";
    node->ranges = {{0, 255}};
    node = add("raw", BaseType::kOctetString);
    node = add("level", BaseType::kGauge32);
    node->display_hint = "d-1";
    node = add("pointer", BaseType::kObjectId);
    node = add("index", BaseType::kInteger);
    node->ranges = {{1, 2147483647}};
    db_ = tree.Build({{"TEST-MIB", "", ""}});
  }

  NodeId Named(const char* name) const { return db_->Find(name); }

  std::unique_ptr<Database> db_;
};

TEST_F(ValueRender, ShowsValuesByTheirSyntax) {
  struct Case {
    const char* node;
    std::int32_t tag;
    std::string value;
    std::string text;
  };
  const Case cases[] = {
      {"status", snmp::kTypeInteger, "2", "down(2)"},
      {"status", snmp::kTypeInteger, "7", "7"},
      {"temperature", snmp::kTypeInteger, "1234", "12.34 degrees C"},
      {"temperature", snmp::kTypeInteger, "-5", "-.05 degrees C"},
      {"level", snmp::kTypeGauge, "4294967295", "429496729.5"},
      {"flags", snmp::kTypeOctetString, Octets("8000"), "80 00 first(0)"},
      {"flags", snmp::kTypeOctetString, Octets("c080"), "C0 80 first(0) second(1) ninth(8)"},
      {"flags", snmp::kTypeOctetString, Octets("0040"), "00 40 9"},
      {"flags", snmp::kTypeOctetString, Octets("00"), "00"},
      {"flags", snmp::kTypeOctetString, "", ""},
      {"mac", snmp::kTypeOctetString, Octets("001a2b3c4d5e"), "0:1a:2b:3c:4d:5e"},
      {"when", snmp::kTypeOctetString, Octets("07eb010304262000"), "2027-1-3,4:38:32.0"},
      {"when", snmp::kTypeOctetString, Octets("07eb0103042620002b0000"), "2027-1-3,4:38:32.0,+0:0"},
      // Octets that do not fit the hint show in hex, without the units.
      {"odd", snmp::kTypeOctetString, Octets("010203"), "01 02 03"},
      {"sized", snmp::kTypeOctetString, Octets("0102"), "258 octets"},
      {"sized", snmp::kTypeOctetString, Octets("010203"), "01 02 03"},
      {"packets", snmp::kTypeCounter, "5", "5 packets"},
      {"uptime", snmp::kTypeTimeTicks, "500", "500"},
      {"descr", snmp::kTypeOctetString, "abc", "abc"},
      {"raw", snmp::kTypeOctetString, "\001abc", "\001abc"},
      {"pointer", snmp::kTypeOid, "2.0", "TEST-MIB::temperature.0"},
      {"pointer", snmp::kTypeOid, "99.4", "99.4"},
      // A type the syntax does not expect is shown as it came.
      {"status", snmp::kTypeOctetString, "abc", "abc"},
      {"flags", snmp::kTypeInteger, "5", "5"},
      {"temperature", snmp::kTypeGauge, "1234", "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " " + c.text);
    const NodeId node = Named(c.node);
    ASSERT_NE(node, snmp::mib::kNoNode);
    EXPECT_EQ(snmp::mib::RenderValue(*db_, node, c.tag, c.value), c.text);
  }
  EXPECT_EQ(snmp::mib::RenderValue(*db_, snmp::mib::kNoNode, snmp::kTypeInteger, "2"), "2");
}

TEST_F(ValueRender, SyntaxReadsInOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"status", "INTEGER {up(1), down(2), testing(3)}"},
      {"descr", "DisplayString (SIZE (0..255))"},
      {"mac", "MacAddress (SIZE (6))"},
      {"packets", "Counter32"},
      {"index", "Integer32 (1..2147483647)"},
      {"flags", "BITS {first(0), second(1), ninth(8)}"},
      {"pointer", "OBJECT IDENTIFIER"},
  };
  for (const auto& [node, text] : cases) EXPECT_EQ(snmp::mib::SyntaxText(*db_, Named(node)), text);
  EXPECT_EQ(snmp::mib::SyntaxText(*db_, Database::kRoot), "");
}

}  // namespace
