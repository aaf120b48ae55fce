// The Modbus request frame, the reply decoder in its six formats, and the rules of the
// page's hex/decimal twin fields.
#include "komumikacna/modbus/modbus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "hex_bytes.h"
#include "komumikacna/modbus/modbus_fields.h"
#include "komumikacna/settings.h"

namespace komumikacna {
namespace {

using testing_support::BytesFromHex;

// The tests write the function, the show format and the bracket switch as globals, so each test
// starts from reset state; without it, a result could depend on which test ran before.
class ModbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetModbus();
  }
};

// ---- request ----------------------------------------------------------------------------

TEST_F(ModbusTest, RequestFrameIsTwelveBigEndianBytes) {
  struct Case {
    std::uint16_t transaction;
    std::uint8_t function;
    std::uint16_t register_address;
    std::uint16_t length_or_data;
    const char* frame;
  };
  // The length field is 6 in each frame, counting the bytes after it: unit 01, function, and two
  // bytes each for the register and the last value. Register 1000 is 0x03E8 and goes out as 03 E8,
  // high byte first. The largest values show that no field spills into its neighbour.
  const Case cases[] = {
      {29, 3, 1000, 8, "00 1D 00 00 00 06 01 03 03 E8 00 08"},
      {0xABCD, 5, 0x0010, 0xFF00, "AB CD 00 00 00 06 01 05 00 10 FF 00"},
      {65534, 255, 65535, 65535, "FF FE 00 00 00 06 01 FF FF FF FF FF"},
      {0, 0, 0, 0, "00 00 00 00 00 06 01 00 00 00 00 00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModbusRequestFrame(c.transaction, c.function, c.register_address, c.length_or_data),
              BytesFromHex(c.frame))
        << c.frame;
  }
}

TEST_F(ModbusTest, TransactionIdChangesEvery100MsAndStaysBelow65535) {
  // The identifier is ticks / 100 % 65535, so 2999 gives 29. The last case needs 64-bit
  // arithmetic: 2^40 ticks give 47187, while cutting the ticks to 32 bits first would leave 0.
  const std::pair<std::int64_t, std::uint16_t> cases[] = {
      {0, 0},
      {99, 0},
      {100, 1},
      {2999, 29},
      {6553499, 65534},
      {6553500, 0},  // 65535 wraps to 0: the identifier never reaches 65535
      {std::int64_t{1} << 40, static_cast<std::uint16_t>((std::int64_t{1} << 40) / 100 % 65535)},
  };
  for (const auto& [ticks, id] : cases) EXPECT_EQ(ModbusTransactionIdFromTicks(ticks), id) << ticks;
}

TEST_F(ModbusTest, ExceptionTextCoversEveryCode) {
  const std::map<int, std::string> named = {
      {1, "Illegal function"},
      {2, "Illegal data address"},
      {3, "Illegal data value"},
      {4, "Slave device failure"},
      {5, "Acknowledge"},
      {6, "Slave device busy"},
      {8, "Memory parity error"},
      {10, "Gateway path unavailable"},
      {11, "Gateway target device failed to respond"},
      {32, "Character Receive Timeout"},
      {33, "Illegal data size"},
      {34, "Illegal Device Address"},
      {35, "Illegal destination address"},
      {36, "Illegal Destination Size"},
      {37, "No Response"},
      {102, "TX Buffer Overrun"},
      {103, "Send Timeout"},
      {107, "Data Size Overrun"},
      {110, "String Overrun"},
      {120, "Invalid Pointer"},
      {150, "CRC Error"},
      {232, "Invalid Memory Address"},
      {233, "Transmition Buffer Too Small"},
  };
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  // Codes absent from the map, such as 7 and 9, must give the fallback text.
  for (int code = 0; code <= 255; ++code) {
    const auto found = named.find(code);
    EXPECT_EQ(ModbusExceptionText(static_cast<std::uint8_t>(code)),
              found != named.end() ? found->second : "Unknown Error")
        << code;
  }
}

// ---- conversions --------------------------------------------------------------------------

TEST_F(ModbusTest, IntegerConversions) {
  // Two bytes are read as an unsigned number, hence 65535 and not -1 for FF FF. A single byte is
  // the value itself, bytes after the second are ignored, and -32768, which no input bytes can
  // produce, stands for empty input.
  const std::pair<const char*, std::int32_t> int16_cases[] = {
      {"", -32768}, {"2A", 42}, {"00 11", 17}, {"FF FF", 65535}, {"80 00", 32768},
      {"12 34 56", 0x1234},
  };
  for (const auto& [hex, value] : int16_cases) {
    EXPECT_EQ(BytesToInt16(BytesFromHex(hex)), value) << hex;
  }
  // Four bytes are read as a signed number and later ones are ignored. Fewer than four give -1,
  // which a caller cannot tell from the real value FF FF FF FF.
  const std::pair<const char*, std::int32_t> int32_cases[] = {
      {"", -1},
      {"FF FF 00", -1},
      {"00 00 00 01", 1},
      {"FF FF 00 00", -65536},
      {"7F FF FF FF", 2147483647},
      {"80 00 00 00", -2147483647 - 1},
      {"00 00 01 00 FF", 256},
  };
  for (const auto& [hex, value] : int32_cases) {
    EXPECT_EQ(BytesToInt32(BytesFromHex(hex)), value) << hex;
  }
}

TEST_F(ModbusTest, SingleIsRoundedToFourDecimalsAndFormatted) {
  // The bytes, and the value as the reply line shows it with a "." and with a "," separator.
  struct Case {
    const char* bytes;
    const char* with_point;
    const char* with_comma;
  };
  // Rounding to four decimals is bounded by size: 2^49 times 10000 is about 5.6E18 and still fits
  // a signed 64-bit integer, whose limit is about 9.2E18, while 2^51 times 10000 is about 2.3E19
  // and does not. The large values appear with 15 significant digits and an exponent. The marker
  // -1E-20 for short input must not go through the rounding, which would turn it into 0.
  const Case cases[] = {
      {"41 BC 00 00", "23.5", "23,5"},
      {"3D FC B9 24", "0.1234", "0,1234"},  // 0.12340000272
      {"C2 F6 E9 79", "-123.456", "-123,456"},
      {"C0 E0 00 00", "-7", "-7"},
      {"00 00 00 00", "0", "0"},
      {"80 00 00 00", "0", "0"},          // -0 shows as 0
      {"B2 2B CC 77", "0", "0"},          // -1E-8 rounds to 0, not -0
      {"38 D1 B7 17", "0.0001", "0,0001"},
      {"3F 80 00 01", "1", "1"},          // 1.00000012
      {"58 00 00 00", "562949953421312", "562949953421312"},  // 2^49: still scales
      {"59 00 00 00", "2.25179981368525E15", "2,25179981368525E15"},  // 2^51: too large
      {"7F 7F FF FF", "3.40282346638529E38", "3,40282346638529E38"},
      {"FF 7F FF FF", "-3.40282346638529E38", "-3,40282346638529E38"},
      {"7F C0 00 00", "NaN", "NaN"},
      {"FF C0 00 01", "NaN", "NaN"},
      {"7F 80 00 00", "Inf", "Inf"},
      {"FF 80 00 00", "-Inf", "-Inf"},
      {"41 BC 00", "-1E-20", "-1E-20"},  // fewer than four bytes
      {"", "-1E-20", "-1E-20"},
  };
  for (const Case& c : cases) {
    const double value = BytesToSingle(BytesFromHex(c.bytes));
    EXPECT_EQ(FormatModbusSingle(value, '.'), c.with_point) << c.bytes;
    EXPECT_EQ(FormatModbusSingle(value, ','), c.with_comma) << c.bytes;
  }
}

// ---- reply decoding -----------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  // Used both as the function setting and as the function byte of the reply, so the two agree in
  // these cases.
  std::uint8_t function;
  ModbusFormat format;
  const char* data;  // the data part; the header in front is added per function
  const char* text;
};

// The header before the data part: 9 bytes, or 10 for function 5 whose reply echoes more.
std::string ReplyWithData(std::uint8_t function, const char* data) {
  // The length 0x13 and the byte count 0x10 fit 16 data bytes, as in the case with eight
  // registers: 16 + 3 = 19. They stay the same for shorter data, so the expected texts follow the
  // bytes really present and not these two fields.
  std::string reply = BytesFromHex("00 1D 00 00 00 13 01");
  reply += static_cast<char>(function);
  reply += function == 5 ? BytesFromHex("00 10") : BytesFromHex("10");
  return reply + BytesFromHex(data);
}

// Deriving from the fixture runs its reset before each row, so a format or bracket switch left by
// one row does not reach the next.
class DecodeModbusReplyTest : public ModbusTest,
                              public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeModbusReplyTest, ShowsTheDataPart) {
  const DecodeCase& c = GetParam();
  // The decoder takes the function and the format from these globals and not from arguments, so
  // both must be set before the call.
  ModbusFunction = c.function;
  ModbusShowFormat = c.format;
  EXPECT_EQ(DecodeModbusReply(ReplyWithData(c.function, c.data)), c.text);
  // Only the " hex" format switches the brackets off.
  EXPECT_EQ(HexDumpBrackets.load(), c.format != ModbusFormat::Hex);
}

using F = ModbusFormat;
// In the number formats the first value appears even when its bytes are missing or too few. After
// it, a single left-over byte is dropped, while two or three left-over bytes in the four-byte
// formats still give the marker: FF FF 00 00 00 01 as Int32 is -65536, then -1. Rows with empty
// data use function 5, whose header alone has ten bytes; with function 3 the reply would have nine
// and be shown as an error. Numbers and binary bytes each end in a space, hex does not.
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeModbusReplyTest,
    ::testing::Values(
        DecodeCase{"Int16EightRegisters", 3, F::Int16,
                   "00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08", "1 2 3 4 5 6 7 8 "},
        DecodeCase{"Int16NeverNegative", 3, F::Int16, "00 11 00 00 FF FF", "17 0 65535 "},
        DecodeCase{"Int16TrailingByteHidden", 3, F::Int16, "00 11 22", "17 "},
        DecodeCase{"Int16SingleByte", 3, F::Int16, "2A", "42 "},
        DecodeCase{"Int16Function6EchoFromOffset9", 6, F::Int16, "E8 00 2A", "59392 "},
        DecodeCase{"Int16Function5Echo", 5, F::Int16, "FF 00", "65280 "},
        DecodeCase{"Int16Function5Empty", 5, F::Int16, "", "-32768 "},
        DecodeCase{"Int32TwoWordsThenShort", 3, F::Int32, "FF FF 00 00 00 01", "-65536 -1 "},
        DecodeCase{"Int32TwoValues", 3, F::Int32, "00 00 00 01 FF FF FF FF", "1 -1 "},
        DecodeCase{"Int32ThreeByteRemainder", 3, F::Int32, "00 00 00 07 01 02 03", "7 -1 "},
        DecodeCase{"Int32TrailingByteHidden", 3, F::Int32, "00 00 00 07 01", "7 "},
        DecodeCase{"Int32ShortData", 3, F::Int32, "01", "-1 "},
        DecodeCase{"Int32Empty", 5, F::Int32, "", "-1 "},
        DecodeCase{"SingleTwoValues", 3, F::Single, "41 BC 00 00 3D FC B9 24", "23.5 0.1234 "},
        DecodeCase{"SingleShortRemainder", 3, F::Single, "41 BC 00 00 00 01", "23.5 -1E-20 "},
        DecodeCase{"SingleTrailingByteHidden", 3, F::Single, "41 BC 00 00 01", "23.5 "},
        DecodeCase{"SingleEmpty", 5, F::Single, "", "-1E-20 "},
        DecodeCase{"SingleSpecialValues", 3, F::Single, "7F C0 00 00 7F 80 00 00 FF 80 00 00",
                   "NaN Inf -Inf "},
        DecodeCase{"Binary", 3, F::Binary, "01 80 A5", "00000001 10000000 10100101 "},
        DecodeCase{"BinaryEmpty", 5, F::Binary, "", ""},
        DecodeCase{"StringZeroRunsBecomeOneTab", 3, F::String, "41 42 00 00 00 43 00 44 00 00",
                   "AB\tC\tD\t"},
        DecodeCase{"StringLeadingZeros", 3, F::String, "00 00 48 69", "\tHi"},
        DecodeCase{"StringOnlyZeros", 3, F::String, "00 00 00 00", "\t"},
        DecodeCase{"StringOtherBytesUnchanged", 3, F::String, "FF 0D 0A 7F", "\xFF\r\n\x7F"},
        DecodeCase{"StringEmpty", 5, F::String, "", ""},
        DecodeCase{"Hex", 3, F::Hex, "00 2A 01 F4", "00 2A 01 F4"},
        DecodeCase{"HexFunction5", 5, F::Hex, "FF 00", "FF 00"},
        DecodeCase{"HexEmpty", 5, F::Hex, "", ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& row) { return row.param.name; });

TEST_F(ModbusTest, RepliesShorterThanTenBytes) {
  ModbusShowFormat = ModbusFormat::Hex;  // the short paths ignore the format
  EXPECT_EQ(DecodeModbusReply(""), "No Data");
  // Eight bytes end just before the exception code, so there is nothing to report yet; the ninth
  // byte turns the reply into an error.
  EXPECT_EQ(DecodeModbusReply(BytesFromHex("00 1D 00 00 00 03 01 83")), "No Data");
  // Switched off first, so that the check below proves the decoder switched it on, even with the
  // hex format chosen.
  HexDumpBrackets = false;
  EXPECT_EQ(DecodeModbusReply(BytesFromHex("00 1D 00 00 00 03 01 83 02")),
            "Modbus Error: [ 00 1D 00 00 00 03 01 83 02 ]");
  EXPECT_TRUE(HexDumpBrackets.load());
}

TEST_F(ModbusTest, ReplyLineCarriesTheExceptionTextOnlyWithAnError) {
  struct Case {
    ModbusFormat format;
    const char* reply;
    const char* line;
  };
  // The exception flag is the top bit of the function byte, so 0x83 is function 3 with the flag,
  // and the code is the byte after it. Decoded data goes into braces, while text that begins as an
  // error stays bare. The suffix needs both that beginning and the flag, and brings its own space,
  // which explains the two spaces in the string case.
  const Case cases[] = {
      {F::Int16, "", "{No Data}"},
      {F::Int16, "00 1D 00 00 00 03 01 83 02",
       "Modbus Error: [ 00 1D 00 00 00 03 01 83 02 ] Illegal data address"},
      {F::Int16, "00 1D 00 00 00 03 01 81 07", "Modbus Error: [ 00 1D 00 00 00 03 01 81 07 ] "
                                               "Unknown Error"},
      {F::Hex, "00 1D 00 00 00 03 01 84 09",
       "Modbus Error: [ 00 1D 00 00 00 03 01 84 09 ] Unknown Error"},
      // Nine bytes without the exception flag: shown as an error, without a suffix.
      {F::Int16, "00 1D 00 00 00 03 01 03 02", "Modbus Error: [ 00 1D 00 00 00 03 01 03 02 ]"},
      // Ten bytes or more with the flag: decoded as data, no exception text.
      {F::Int16, "00 1D 00 00 00 04 01 83 02 00 05", "{5 }"},
      // A string that reads "Modbus Error: " is shown bare, with the suffix of the reply.
      {F::String, "00 1D 00 00 00 11 01 83 02 4D 6F 64 62 75 73 20 45 72 72 6F 72 3A 20",
       "Modbus Error:  Illegal data address"},
      {F::String, "00 1D 00 00 00 11 01 03 02 4D 6F 64 62 75 73 20 45 72 72 6F 72 3A 20",
       "Modbus Error: "},
  };
  for (const Case& c : cases) {
    // This is the function asked for; the flag under test sits in the reply's own function byte.
    ModbusFunction = 3;
    ModbusShowFormat = c.format;
    EXPECT_EQ(ModbusReplyLineText(BytesFromHex(c.reply)), c.line) << c.reply;
  }
}

// ---- twin fields --------------------------------------------------------------------------

TEST(ModbusTwinTest, NumberToHexText) {
  struct Case {
    int value;
    int digits;
    const char* text;
  };
  // The digit count is a minimum width: short numbers are padded with zeros, and longer ones keep
  // all their digits, so 0x1FF with two digits stays 1FF.
  const Case cases[] = {{3, 2, "03"},      {1000, 4, "03E8"}, {8, 4, "0008"},
                        {31, 4, "001F"},   {0, 2, "00"},      {255, 2, "FF"},
                        {65535, 4, "FFFF"}, {0x1FF, 2, "1FF"}, {0x12345, 4, "12345"}};
  for (const Case& c : cases) EXPECT_EQ(NumberToHexText(c.value, c.digits), c.text) << c.value;
}

TEST(ModbusTwinTest, HexTextToNumber) {
  // Up to 64 significant bits are read, then the low 32 are taken as a signed number: 123456789
  // loses its leading 1, and FFFFFFFF becomes -1. Since -1 is a valid result, failure needs the
  // empty optional. One $ may stand in front.
  const std::pair<const char*, std::int32_t> numbers[] = {
      {"1F", 31},
      {"1f", 31},
      {"100", 256},
      {"FFFF", 65535},
      {"FFFFFFFF", -1},
      {"80000000", -2147483647 - 1},
      {"123456789", 0x23456789},          // only the low 32 bits count
      {"FFFFFFFFFFFFFFFF", -1},          // 64 bits still read
      {"0000000000000000000001F", 31},   // leading zeros need no bits
      {"$1F", 31},
      {"0", 0},
  };
  for (const auto& [text, value] : numbers) {
    EXPECT_EQ(HexTextToNumber(text), std::optional<std::int32_t>(value)) << text;
  }
  // The long entry is a 1 with sixteen zeros, which needs 65 bits. Spaces, signs, a 0x prefix and
  // a $ anywhere but in front are refused, as is a $ without digits.
  const char* failures[] = {"", "$", "10000000000000000", "1$F", "$$1", "G", " 1F", "1F ",
                            "-1", "0x1F", "1.5"};
  for (const char* text : failures) EXPECT_EQ(HexTextToNumber(text), std::nullopt) << text;
}

TEST(ModbusTwinTest, RejectedHexTextSaysWhatStays) {
  // Empty input has a wording of its own, since there is no text to quote; both messages name the
  // field and the number it keeps.
  EXPECT_EQ(HexEntryRejectedText(kRegisterTwin, "", 1000),
            "Empty hex register; the register stays 1000");
  EXPECT_EQ(HexEntryRejectedText(kFunctionTwin, "10000000000000000", 3),
            "Hex function \"10000000000000000\" is not a hexadecimal number of at most 64 bits; "
            "the function stays 3");
}

TEST(ModbusTwinTest, OnlyHexDigitsAndBackspacePassTheKeyFilter) {
  // Key 0 must fail too, and does, because a std::string search does not see the terminating zero.
  // The $ is refused as a key although HexTextToNumber reads one.
  const std::string accepted = "\b0123456789ABCDEFabcdef";
  for (int key = 0; key <= 255; ++key) {
    const char c = static_cast<char>(key);
    EXPECT_EQ(IsHexFieldKey(c), accepted.find(c) != std::string::npos) << key;
  }
}

TEST(ModbusTwinTest, WheelWrapsAtBothEnds) {
  struct Case {
    const ModbusTwin* twin;
    int value;
    bool up;
    int next;
  };
  // The wheel turns one step before the end it moves towards: 254 up gives 0, and 1 down gives
  // 255. The ends themselves are still valid starting values, so 255 up gives 0 and 0 down gives
  // 255.
  const Case cases[] = {
      {&kFunctionTwin, 1, false, 255},  {&kFunctionTwin, 254, true, 0},
      {&kFunctionTwin, 255, true, 0},   {&kFunctionTwin, 0, false, 255},
      {&kFunctionTwin, 3, true, 4},     {&kFunctionTwin, 3, false, 2},
      {&kRegisterTwin, 65534, true, 0}, {&kRegisterTwin, 1, false, 65535},
      {&kRegisterTwin, 65535, true, 0}, {&kLengthOrDataTwin, 0, false, 65535},
      {&kLengthOrDataTwin, 8, true, 9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WheelStep(*c.twin, c.value, c.up), c.next)
        << c.twin->name << " " << c.value << (c.up ? " up" : " down");
  }
}

TEST(ModbusTwinTest, NumbersAreClampedToTheirRange) {
  // Values outside the range stop at the nearest end, unlike the wheel: 256 becomes 255 and not 0.
  EXPECT_EQ(ClampToTwin(kFunctionTwin, -1), 0);
  EXPECT_EQ(ClampToTwin(kFunctionTwin, 256), 255);
  EXPECT_EQ(ClampToTwin(kFunctionTwin, 31), 31);
  EXPECT_EQ(ClampToTwin(kRegisterTwin, 70000), 65535);
  EXPECT_EQ(ClampToTwin(kRegisterTwin, -2147483648LL), 0);
}

}  // namespace
}  // namespace komumikacna
