/*
 * Compares lines of InfluxDB line protocol, character for character, with the text expected for a
 * sample, an SNMP trap and a pushed JSON body. Sample names go through a table of awkward inputs,
 * and the escaping and number helpers are also called on their own. A sample or push with no
 * usable number gives an empty string instead of a line.
 */
#include "komumikacna/outlets/influx_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "snmp/snmp_ber.h"

namespace komumikacna::outlets {
namespace {

struct HostileCase {
  const char* name;
  const char* device;
  const char* source;
  // The tags come out in key order (device, name, source), not in the order the arguments are
  // passed.
  const char* line;
};

// What a sample line becomes for names no one should choose; the time and value stay fixed.
const HostileCase kHostile[] = {
    {"plain", "127.0.0.2:502", "Modbus 3:1000 int16",
     R"(kovraf,device=127.0.0.2:502,name=plain,source=Modbus\ 3:1000\ int16 value=21.5 1234)"},
    {"a,b=c d", "x", "y", R"(kovraf,device=x,name=a\,b\=c\ d,source=y value=21.5 1234)"},
    {R"(say "hi")", "x", "y", R"(kovraf,device=x,name=say\ "hi",source=y value=21.5 1234)"},
    {R"(back\slash)", "x", "y", R"(kovraf,device=x,name=back\slash,source=y value=21.5 1234)"},
    {R"(before\,comma)", "x", "y",
     R"(kovraf,device=x,name=before\\,comma,source=y value=21.5 1234)"},
    {R"(ends in\)", "x", "y", R"(kovraf,device=x,name=ends\ in,source=y value=21.5 1234)"},
    {"Teplota \xC2\xB0"
     "C \xC5\xBE",
     "x", "y",
     "kovraf,device=x,name=Teplota\\ \xC2\xB0"
     "C\\ \xC5\xBE,source=y value=21.5 1234"},
    {"line\nbreak\r", "x", "y", R"(kovraf,device=x,name=line\ break\ ,source=y value=21.5 1234)"},
    {"bad \xFF byte", "x", "y",
     "kovraf,device=x,name=bad\\ \xEF\xBF\xBD\\ byte,source=y value=21.5 1234"},
    {"", "x", "y", R"(kovraf,device=x,source=y value=21.5 1234)"},
};

TEST(InfluxLines, HostileNamesAreEscapedAsTheProtocolReadsThem) {
  for (const HostileCase& test : kHostile) {
    // A backslash at the end of a name is dropped, since it would escape the comma after the tag.
    // An empty name leaves out its tag.
    EXPECT_EQ(SampleLine("kovraf", test.name, test.device, test.source, 21.5, 1234), test.line);
  }
}

TEST(InfluxLines, MeasurementAndStringFieldsHaveTheirOwnEscapes) {
  // An equals sign stays bare in a measurement, unlike in a tag value. A quoted field escapes the
  // quote and the backslash but not spaces.
  EXPECT_EQ(EscapeMeasurement("my meas,ure=x"), R"(my\ meas\,ure=x)");
  EXPECT_EQ(QuoteFieldString(R"(a "q" \ b)"), R"("a \"q\" \\ b")");
  EXPECT_EQ(QuoteFieldString("two\r\nlines"), R"("two  lines")");
  EXPECT_EQ(EscapeKey("tab\there"), R"(tab\ here)");
}

TEST(InfluxLines, ValuesAreWrittenSoTheyReadBackTheSame) {
  // Too few digits would lose 1/3, and fixed decimals would turn -2.5e-300 into zero.
  for (const double value : {0.1, 1.0 / 3, -2.5e-300, 1e21, 123456789.125, -0.0}) {
    const std::string text = FloatText(value);
    EXPECT_EQ(std::stod(text), value) << text;
  }
  EXPECT_EQ(SampleLine("", "n", "d", "s", std::nan(""), 1), "");
  EXPECT_EQ(SampleLine("", "n", "d", "s", std::numeric_limits<double>::infinity(), 1), "");
  EXPECT_EQ(SampleLine("", "n", "d", "s", 3, 1), "kovraf,device=d,name=n,source=s value=3 1");
}

TEST(InfluxLines, ATrapHasItsVarbindsAsTypedFieldsAndNeverItsCommunity) {
  // Integers that fit a signed 64-bit field get the suffix i; the Counter64 here, 2^64 - 1, does
  // not fit and goes as a string. The null varbind leaves no field.
  const std::vector<snmp::Varbind> varbinds = {
      {"1.3.6.1.2.1.1.3.0", "12345", snmp::kTypeTimeTicks},
      {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.99.0.1", snmp::kTypeOid},
      {"1.3.6.1.4.1.99.1", "-7", snmp::kTypeInteger},
      {"1.3.6.1.4.1.99.2", "18446744073709551615", snmp::kTypeCounter64},
      {"1.3.6.1.4.1.99.3", "door \"A\"\nopen", snmp::kTypeOctetString},
      {"1.3.6.1.4.1.99.4", "10.0.0.1", snmp::kTypeIpAddress},
      {"1.3.6.1.4.1.99.5", "", snmp::kTypeNull},
  };
  TrapRecord trap;
  trap.agent = "127.0.0.1";
  // 1 is the number SNMPv2c carries in its messages; the tag shows 2c.
  trap.version = 1;
  trap.community = "s3cret";
  trap.trap_oid = "1.3.6.1.4.1.99.0.1";
  trap.varbinds = varbinds;
  const std::string line = TrapLine(trap, 1700000000000);
  EXPECT_EQ(line,
            "snmp_trap,agent=127.0.0.1,trap_oid=1.3.6.1.4.1.99.0.1,version=2c "
            "1.3.6.1.2.1.1.3.0=12345i,1.3.6.1.6.3.1.1.4.1.0=\"1.3.6.1.4.1.99.0.1\","
            "1.3.6.1.4.1.99.1=-7i,1.3.6.1.4.1.99.2=\"18446744073709551615\","
            "1.3.6.1.4.1.99.3=\"door \\\"A\\\" open\",1.3.6.1.4.1.99.4=\"10.0.0.1\" "
            "1700000000000");
  EXPECT_EQ(line.find("s3cret"), std::string::npos);

  trap.version = 3;
  trap.user_name = "ops user";
  // A line needs at least one field, so a trap without varbinds gets varbinds=0i.
  trap.varbinds = {};
  EXPECT_EQ(TrapLine(trap, 5),
            "snmp_trap,agent=127.0.0.1,security_name=ops\\ user,trap_oid=1.3.6.1.4.1.99.0.1,"
            "version=3 varbinds=0i 5");
}

TEST(InfluxLines, APushHasItsNumbersAsFloatFields) {
  PushRecord push;
  push.sender = "127.0.0.5";
  push.device = "ID 42";
  push.key = "k=1";
  // The JSON numbers become fields, 40 without an i and so a float; the strings ID and Name are
  // left out.
  push.body = R"({"ID":"ID 42","Temperature":21.25,"Humidity":40,"Name":"x"})";
  EXPECT_EQ(PushLine(push, 9), R"(push,device=ID\ 42,key=k\=1 Temperature=21.25,Humidity=40 9)");
  push.body = R"({"ID":"ID 42"})";
  EXPECT_EQ(PushLine(push, 9), "");
}

}  // namespace
}  // namespace komumikacna::outlets
