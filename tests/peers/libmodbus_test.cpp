// The Modbus send action against a real Modbus TCP server built on libmodbus, on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "hex_bytes.h"
#include "komumikacna/modbus/modbus.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "libmodbus_server.h"
#include "net/clock.h"
#include "test_support.h"

using enum komumikacna::NotifyCode;

namespace komumikacna {
namespace {

using testing_support::BytesFromHex;
using testing_support::LibmodbusServer;

constexpr int kFirstRegister = 1000;

// Registers from 1000 on: eight mixed values, two floats, a signed pair, a string.
const std::vector<std::uint16_t> kRegisters = {
    17, 0, 65535, 4660, 1, 2, 3, 40000,  // 1000..1007
    0,  0,                               // 1008..1009
    0x41BC, 0x0000, 0x3DFC, 0xB924,      // 1010..1013: 23.5, 0.1234
    0xFFFF, 0x0000, 0x0001,              // 1014..1016
    0x4869, 0x0000, 0x0000, 0x4100,      // 1017..1020: "Hi", zeros, "A", zero
    0,      0,      0,      0,           // 1021..1024: for the writes
};

// The line after its "yyyymmdd-hhnnss.zzz" TAB prefix; fails the test when the stamp is absent.
std::string WithoutStamp(const std::string& line) {
  static const std::regex kStamp(R"(^\d{8}-\d{6}\.\d{3}\t)");
  EXPECT_TRUE(std::regex_search(line, kStamp)) << line;
  return line.size() > 20 ? line.substr(20) : line;
}

std::string HexPair(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X", (value >> 8) & 0xFF, value & 0xFF);
  return text;
}

class LibmodbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    ResetModbus();
  }

  // One send; checks that the command line shows exactly the frame the server received and
  // returns the reply line without its stamp.
  std::string Send(int function, std::uint16_t register_address, std::uint16_t length_or_data,
                   ModbusFormat format = ModbusFormat::Int16, char separator = '.') {
    const std::size_t before = server_.Requests().size();
    const std::uint16_t earliest_id = ModbusTransactionIdFromTicks(net::TickMs());
    const ModbusSendLines lines = SendModbusRequest({"127.0.0.1", std::to_string(server_.Port()),
                                                     function, register_address, length_or_data,
                                                     format, separator});
    const std::uint16_t latest_id = ModbusTransactionIdFromTicks(net::TickMs());

    const std::string command = WithoutStamp(lines.command);
    const std::string prefix = "Modbus Command: [ ";
    EXPECT_EQ(command.substr(0, prefix.size()), prefix);
    EXPECT_EQ(command.back(), ']');
    const std::string shown = BytesFromHex(command.substr(prefix.size() - 2));
    EXPECT_EQ(shown, ModbusRequestFrame(ModbusTransactionId, static_cast<std::uint8_t>(function),
                                        register_address, length_or_data));
    EXPECT_TRUE(ModbusTransactionId == earliest_id || ModbusTransactionId == latest_id);
    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), before + 1);
    if (!requests.empty()) {
      EXPECT_EQ(requests.back(), shown);
    }
    return WithoutStamp(lines.reply);
  }

  LibmodbusServer server_{kFirstRegister, kRegisters};
};

TEST_F(LibmodbusTest, ReadsRegistersAsUnsignedValues) {
  EXPECT_EQ(Send(3, 1000, 8), "{17 0 65535 4660 1 2 3 40000 }");
  EXPECT_EQ(Send(3, 1002, 1), "{65535 }");
}

TEST_F(LibmodbusTest, DecodesKnownRegisterContentsInEveryFormat) {
  struct Case {
    std::uint16_t register_address;
    std::uint16_t count;
    ModbusFormat format;
    char separator;
    const char* line;
  };
  const Case cases[] = {
      {1010, 4, ModbusFormat::Single, '.', "{23.5 0.1234 }"},
      {1010, 2, ModbusFormat::Single, ',', "{23,5 }"},
      {1010, 3, ModbusFormat::Single, '.', "{23.5 -1E-20 }"},
      {1014, 3, ModbusFormat::Int32, '.', "{-65536 -1 }"},
      {1010, 2, ModbusFormat::Int32, '.', "{1102839808 }"},
      {1003, 1, ModbusFormat::Binary, '.', "{00010010 00110100 }"},
      {1017, 4, ModbusFormat::String, '.', "{Hi\tA\t}"},
      {1000, 2, ModbusFormat::Hex, '.', "{00 11 00 00}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(3, c.register_address, c.count, c.format, c.separator), c.line)
        << c.register_address;
  }
}

TEST_F(LibmodbusTest, ExceptionRepliesNameTheirError) {
  struct Case {
    int function;
    std::uint16_t register_address;
    std::uint16_t length;
    const char* code_bytes;  // function with the exception flag, exception code
    const char* text;
  };
  const Case cases[] = {
      {3, 2000, 8, "83 02", "Illegal data address"},  // not mapped
      {3, 1020, 8, "83 02", "Illegal data address"},  // runs past the mapped registers
      {4, 1000, 8, "84 02", "Illegal data address"},  // no input registers at all
      {3, 1000, 0, "83 03", "Illegal data value"},    // a read of nothing
  };
  for (const Case& c : cases) {
    const std::string line = Send(c.function, c.register_address, c.length);
    EXPECT_EQ(line, "Modbus Error: [ " + HexPair(ModbusTransactionId) + " 00 00 00 03 01 " +
                        c.code_bytes + " ] " + c.text);
  }
}

TEST_F(LibmodbusTest, SingleWritesChangeTheServerAndEchoBack) {
  // Function 6: the echo's data part starts at the register's low byte.
  EXPECT_EQ(Send(6, 1021, 42, ModbusFormat::Hex), "{FD 00 2A}");
  EXPECT_EQ(server_.Register(1021), 42);
  EXPECT_EQ(Send(3, 1021, 1), "{42 }");
  // Function 5: the echoed value alone is the data part.
  EXPECT_EQ(Send(5, 1022, 0xFF00), "{65280 }");
  EXPECT_TRUE(server_.Coil(1022));
  EXPECT_EQ(Send(5, 1022, 0x0000, ModbusFormat::Hex), "{00 00}");
  EXPECT_FALSE(server_.Coil(1022));
}

TEST_F(LibmodbusTest, HexFormatDropsTheBracketsUntilTheNextSend) {
  Send(3, 1000, 2, ModbusFormat::Hex);
  EXPECT_FALSE(HexDumpBrackets.load());
  EXPECT_EQ(HexDump(BytesFromHex("00 1D")), "00 1D");
  Send(3, 1000, 2, ModbusFormat::Int16);  // its command line is checked for brackets
  EXPECT_TRUE(HexDumpBrackets.load());
  EXPECT_EQ(HexDump(BytesFromHex("00 1D")), "[ 00 1D ]");
}

TEST_F(LibmodbusTest, RefusedConnectionShowsNoDataAndTheConnectFailure) {
  testing_support::RecordingSink sink;
  server_.Stop();
  const ModbusSendLines lines =
      SendModbusRequest({"127.0.0.1", std::to_string(server_.Port()), 3, 1000, 8});
  EXPECT_EQ(WithoutStamp(lines.reply), "{No Data}");
  EXPECT_EQ(sink.Texts(StatusText),
            std::vector<std::string>{"TCP connect failed with error code 111 : Connection refused"});
}

}  // namespace
}  // namespace komumikacna
