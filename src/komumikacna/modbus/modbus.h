// One Modbus TCP request per press: the 12-byte frame, its exchange, and the reply decoded
// in one of six display formats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace komumikacna {

// Display formats of a reply, numbered as the format list's position plus one.
enum class ModbusFormat : std::uint8_t {
  Int16 = 1,   // " integer\t(int 16)"
  Int32 = 2,   // " long\t(int 32)"
  Single = 3,  // " single\t(float 32)"
  Binary = 4,  // " binary"
  String = 5,  // " string"
  Hex = 6,     // " hex"
};

// The write-single-coil function: its reply echoes two extra bytes before the data part.
inline constexpr std::uint8_t kModbusWriteSingleCoil = 5;

// The last request's values; the reply decoder reads ModbusFunction and ModbusShowFormat.
// Written and read by the send in progress, on its own thread; the page allows one send at a
// time, and the next is started only after the last one's end has reached the window.
inline constexpr std::uint8_t ModbusUnitId = 1;
inline std::uint16_t ModbusTransactionId = 0;
inline std::uint8_t ModbusFunction = 0;
inline std::uint16_t ModbusRegister = 0;
inline std::uint16_t ModbusLengthOrData = 0;
inline ModbusFormat ModbusShowFormat = ModbusFormat::Int16;

// Puts the values above back to their start (program start, and tests).
void ResetModbus();

// Changes every 100 ms and stays in 0..65534.
std::uint16_t ModbusTransactionIdFromTicks(std::int64_t tick_ms);

// MBAP header (protocol 0, length 6, unit ModbusUnitId) and the fixed PDU shape: function,
// register, length-or-data, every word big-endian.
std::string ModbusRequestFrame(std::uint16_t transaction_id, std::uint8_t function,
                               std::uint16_t register_address, std::uint16_t length_or_data);

// Bytes the Modbus TCP frame (request or reply) starting `received` takes in all, from its
// MBAP header; 0 while the header is incomplete.
std::size_t ModbusFrameLength(std::string_view received);

// The exception code's name; "Unknown Error" for codes outside the table.
std::string_view ModbusExceptionText(std::uint8_t code);

// Two or more bytes: big-endian 0..65535; one byte: its value; none: -32768.
std::int32_t BytesToInt16(std::string_view bytes);
// Four or more bytes: the first four as a big-endian two's-complement number; fewer: -1.
std::int32_t BytesToInt32(std::string_view bytes);
// Four or more bytes: the first four as a big-endian IEEE-754 single, rounded to 4 decimals
// (ties to even); fewer: -1E-20. NaN, infinities and values too large to scale at 4 decimals
// (those are whole numbers anyway) come back unrounded.
double BytesToSingle(std::string_view bytes);

// A float 32 value as shown: plain notation with at most 15 significant digits and no
// trailing zeros; exponent form ("-1E-20", "3.40282346638529E38") only where plain notation
// cannot hold the value; "NaN", "Inf", "-Inf".
std::string FormatModbusSingle(double value, char decimal_separator);

// The reply as text per ModbusShowFormat: "No Data" under 9 bytes, "Modbus Error: " with the
// bracketed dump at exactly 9 bytes, otherwise the data part. Sets HexDumpBrackets: on for
// the 9-byte reply, off for the " hex" format.
std::string DecodeModbusReply(std::string_view reply, char decimal_separator = '.');

// The reply line after its time stamp: an error text followed by " " and the exception text
// when the reply (longer than 8 bytes) flags an exception, or the decoded text in braces.
std::string ModbusReplyLineText(std::string_view reply, char decimal_separator = '.');

struct ModbusRequest {
  std::string host;
  std::string port;
  int function = 0;  // only its low 8 bits are sent
  std::uint16_t register_address = 0;
  std::uint16_t length_or_data = 0;
  ModbusFormat format = ModbusFormat::Int16;
  char decimal_separator = '.';
};

// The two memo lines of one send, each starting with the time stamp and a TAB.
struct ModbusSendLines {
  std::string command;
  std::string reply;
};

// Builds the frame, exchanges it (blocking the calling thread), decodes the reply and
// returns the "Modbus Command: " line and the reply line.
ModbusSendLines SendModbusRequest(const ModbusRequest& request);

}  // namespace komumikacna
