#include "komumikacna/modbus/modbus.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>

#include "komumikacna/settings.h"
#include "komumikacna/tcp_exchange.h"
#include "komumikacna/text_helpers.h"
#include "net/clock.h"

namespace komumikacna {
namespace {

// Reply layout: 7 bytes of MBAP header, the function code, then the exception code or the
// byte count of a read reply; the data part follows.
constexpr std::size_t kFunctionOffset = 7;
constexpr std::size_t kExceptionCodeOffset = 8;
constexpr std::size_t kDataOffset = 9;
// A write-single-coil reply echoes the register word first, so its value starts one later.
constexpr std::size_t kWriteSingleCoilDataOffset = 10;
constexpr std::size_t kExceptionReplyLength = 9;
constexpr unsigned kExceptionFlag = 0x80;

constexpr int kFirstReplyTimeoutMs = 1000;
// A Modbus TCP reply is at most 260 bytes and comes at once.
constexpr ReplyBounds kReplyBounds{260, 1000};
constexpr double kSingleScale = 10000.0;  // four decimals
constexpr int kSingleDigits = 15;
constexpr std::int32_t kInt16Placeholder = -32768;
constexpr std::int32_t kInt32Placeholder = -1;
constexpr double kSinglePlaceholder = -1E-20;

struct ExceptionName {
  std::uint8_t code;
  std::string_view text;
};

constexpr ExceptionName kExceptionNames[] = {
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

std::uint8_t ByteAt(std::string_view bytes, std::size_t i) {
  return static_cast<std::uint8_t>(bytes[i]);
}

std::uint32_t BigEndian32(std::string_view bytes) {
  return std::uint32_t{ByteAt(bytes, 0)} << 24 | std::uint32_t{ByteAt(bytes, 1)} << 16 |
         std::uint32_t{ByteAt(bytes, 2)} << 8 | std::uint32_t{ByteAt(bytes, 3)};
}

void AppendWord(std::string& out, std::uint16_t word) {
  out += static_cast<char>(word >> 8);
  out += static_cast<char>(word & 0xFF);
}

// The numeric formats walk the data part in steps of their width: the first value is always
// produced (a short data part gives the conversion's placeholder), then on while at least two
// bytes remain, so a single trailing byte is never shown.
template <typename Convert>
std::string GroupedValues(std::string_view data, std::size_t width, Convert convert) {
  std::string text;
  do {
    text += convert(data.substr(0, width));
    text += ' ';
    data.remove_prefix(std::min(width, data.size()));
  } while (data.size() >= 2);
  return text;
}

std::string BinaryValues(std::string_view data) {
  std::string text;
  text.reserve(data.size() * 9);
  for (char c : data) {
    const auto byte = static_cast<std::uint8_t>(c);
    for (int bit = 7; bit >= 0; --bit) text += (byte >> bit & 1) != 0 ? '1' : '0';
    text += ' ';
  }
  return text;
}

// Each run of zero bytes becomes one TAB, so strings in consecutive registers stay apart.
std::string StringValue(std::string_view data) {
  std::string text;
  text.reserve(data.size());
  bool in_zero_run = false;
  for (char c : data) {
    if (c != '\0') {
      text += c;
      in_zero_run = false;
    } else if (!in_zero_run) {
      text += '\t';
      in_zero_run = true;
    }
  }
  return text;
}

std::string ExponentForm(std::string_view general) {
  // "d.ddde+XX" / "de-XX" to "d.dddEXX" / "dE-XX".
  const auto e = general.find('e');
  std::string out(general.substr(0, e));
  out += 'E';
  std::string_view exponent = general.substr(e + 1);
  if (exponent.front() == '-') out += '-';
  exponent.remove_prefix(1);  // the sign
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
  return out;
}

// " " + the exception text when the reply flags an exception.
std::string ExceptionSuffix(std::string_view reply) {
  if (reply.size() <= kExceptionCodeOffset || ByteAt(reply, kFunctionOffset) < kExceptionFlag) {
    return {};
  }
  return " " + std::string(ModbusExceptionText(ByteAt(reply, kExceptionCodeOffset)));
}

}  // namespace

void ResetModbus() {
  ModbusTransactionId = 0;
  ModbusFunction = 0;
  ModbusRegister = 0;
  ModbusLengthOrData = 0;
  ModbusShowFormat = ModbusFormat::Int16;
}

std::uint16_t ModbusTransactionIdFromTicks(std::int64_t tick_ms) {
  return static_cast<std::uint16_t>(tick_ms / 100 % 65535);
}

std::string ModbusRequestFrame(std::uint16_t transaction_id, std::uint8_t function,
                               std::uint16_t register_address, std::uint16_t length_or_data) {
  constexpr std::uint16_t kProtocolId = 0;
  constexpr std::uint16_t kLengthOfRest = 6;  // unit, function, two words
  std::string frame;
  frame.reserve(12);
  AppendWord(frame, transaction_id);
  AppendWord(frame, kProtocolId);
  AppendWord(frame, kLengthOfRest);
  frame += static_cast<char>(ModbusUnitId);
  frame += static_cast<char>(function);
  AppendWord(frame, register_address);
  AppendWord(frame, length_or_data);
  return frame;
}

std::size_t ModbusFrameLength(std::string_view received) {
  constexpr std::size_t kMbapHeader = 6;  // transaction, protocol, length of the rest
  if (received.size() < kMbapHeader) return 0;
  return kMbapHeader + (std::size_t{static_cast<std::uint8_t>(received[4])} << 8 |
                        std::size_t{static_cast<std::uint8_t>(received[5])});
}

std::string_view ModbusExceptionText(std::uint8_t code) {
  const auto* found = std::find_if(std::begin(kExceptionNames), std::end(kExceptionNames),
                                   [code](const ExceptionName& name) { return name.code == code; });
  return found != std::end(kExceptionNames) ? found->text : "Unknown Error";
}

std::int32_t BytesToInt16(std::string_view bytes) {
  if (bytes.empty()) return kInt16Placeholder;
  if (bytes.size() == 1) return ByteAt(bytes, 0);
  return ByteAt(bytes, 0) * 256 + ByteAt(bytes, 1);
}

std::int32_t BytesToInt32(std::string_view bytes) {
  if (bytes.size() < 4) return kInt32Placeholder;
  return static_cast<std::int32_t>(BigEndian32(bytes));
}

double BytesToSingle(std::string_view bytes) {
  if (bytes.size() < 4) return kSinglePlaceholder;
  const double value = std::bit_cast<float>(BigEndian32(bytes));
  const double scaled = value * kSingleScale;
  // Beyond 2^63 the scaled form has no integer to round to; such floats are whole already.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= kTwoTo63) return value;
  // Through an integer, as the rounding is defined, so a tiny negative value shows 0, not -0.
  return static_cast<double>(std::llrint(scaled)) / kSingleScale;
}

std::string FormatModbusSingle(double value, char decimal_separator) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buffer[64];
  // General form: plain notation for decimal exponents -5 < x < 15, which covers every value
  // BytesToSingle rounds; to_chars is independent of the process locale.
  const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value,
                                    std::chars_format::general, kSingleDigits);
  std::string text(std::begin(buffer), result.ptr);
  if (text.find('e') != std::string::npos) text = ExponentForm(text);
  std::replace(text.begin(), text.end(), '.', decimal_separator);
  return text;
}

std::string DecodeModbusReply(std::string_view reply, char decimal_separator) {
  if (reply.size() < kExceptionReplyLength) return "No Data";
  if (reply.size() == kExceptionReplyLength) {
    HexDumpBrackets = true;
    return "Modbus Error: " + HexDump(reply);
  }
  const std::string_view data = reply.substr(
      ModbusFunction == kModbusWriteSingleCoil ? kWriteSingleCoilDataOffset : kDataOffset);
  switch (ModbusShowFormat) {
    case ModbusFormat::Int16:
      return GroupedValues(data, 2,
                           [](std::string_view two) { return std::to_string(BytesToInt16(two)); });
    case ModbusFormat::Int32:
      return GroupedValues(
          data, 4, [](std::string_view four) { return std::to_string(BytesToInt32(four)); });
    case ModbusFormat::Single:
      return GroupedValues(data, 4, [decimal_separator](std::string_view four) {
        return FormatModbusSingle(BytesToSingle(four), decimal_separator);
      });
    case ModbusFormat::Binary:
      return BinaryValues(data);
    case ModbusFormat::String:
      return StringValue(data);
    case ModbusFormat::Hex:
      HexDumpBrackets = false;
      return HexDump(data);
  }
  return {};
}

std::string ModbusReplyLineText(std::string_view reply, char decimal_separator) {
  const std::string suffix = ExceptionSuffix(reply);
  const std::string text = DecodeModbusReply(reply, decimal_separator);
  if (text.find("Modbus Error: ") != std::string::npos) return text + suffix;
  return "{" + text + "}";
}

ModbusSendLines SendModbusRequest(const ModbusRequest& request) {
  ModbusTransactionId = ModbusTransactionIdFromTicks(net::TickMs());
  ModbusFunction = static_cast<std::uint8_t>(request.function & 0xFF);
  ModbusRegister = request.register_address;
  ModbusLengthOrData = request.length_or_data;
  const std::string frame =
      ModbusRequestFrame(ModbusTransactionId, ModbusFunction, ModbusRegister, ModbusLengthOrData);
  HexDumpBrackets = true;
  ModbusSendLines lines;
  lines.command = net::TimeStamp() + "\tModbus Command: " + HexDump(frame);

  const std::string reply =
      TCPExchange(request.host, request.port, kFirstReplyTimeoutMs, frame, kReplyBounds);
  ModbusShowFormat = request.format;
  lines.reply = net::TimeStamp() + "\t" + ModbusReplyLineText(reply, request.decimal_separator);
  return lines;
}

}  // namespace komumikacna
