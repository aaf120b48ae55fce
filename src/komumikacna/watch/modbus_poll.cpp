/*
 * Builds the request frame for a row and turns a whole reply into a value or an error. The parser
 * checks length, transaction, function and byte count in that order, so that bytes are read only
 * once they are known to be there. Bit reads then take one bit, and register reads go through
 * DecodeRegisters.
 */
#include "komumikacna/watch/modbus_poll.h"

#include <algorithm>

#include "komumikacna/modbus/modbus.h"
#include "komumikacna/watch/value_decoding.h"

namespace komumikacna::watch {
namespace {

constexpr std::size_t kFunctionOffset = 7;

// High byte first: 0x12 0x34 gives 0x1234. The casts prevent sign extension of bytes above 0x7F;
// at + 1 must lie inside `bytes`.
std::uint16_t WordAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 1]));
}

bool ReadsBits(std::uint8_t function) { return function == 1 || function == 2; }

}  // namespace

std::string ModbusPollFrame(std::uint16_t transaction_id, const WatchRequest& request) {
  // A length of 1 in a format of two registers asks for 2; a bit read of length 0 asks for 1.
  const std::uint16_t count =
      ReadsBits(request.function)
          ? std::max<std::uint16_t>(request.length, 1)
          : std::max(request.length, RegisterCount(request.format));
  return ModbusRequestFrame(transaction_id, request.function, request.register_address, count);
}

PollOutcome ParseModbusPollReply(std::string_view reply, std::uint16_t transaction_id,
                                 const WatchRequest& request) {
  if (reply.size() < kFunctionOffset + 2) return PollOutcome::Error("reply too short");
  if (WordAt(reply, 0) != transaction_id) return PollOutcome::Error("reply to another request");
  const auto function = static_cast<std::uint8_t>(reply[kFunctionOffset]);
  // An exception sets the top bit, so function 3 comes back as 0x83. Tested before the match
  // below, which would hide the code.
  if ((function & 0x80) != 0) {
    const auto code = static_cast<std::uint8_t>(reply[kFunctionOffset + 1]);
    return PollOutcome::Error("Modbus exception " + std::to_string(code) + " (" +
                              std::string(ModbusExceptionText(code)) + ")");
  }
  if (function != request.function) return PollOutcome::Error("reply of another function");
  const std::size_t count = static_cast<std::uint8_t>(reply[kFunctionOffset + 1]);
  const std::string_view data = reply.substr(kFunctionOffset + 2);
  if (data.size() < count || count == 0) return PollOutcome::Error("reply data cut short");
  // The lowest bit of the first byte is the first bit asked for.
  if (ReadsBits(function)) return PollOutcome::Value(static_cast<std::uint8_t>(data[0]) & 1);
  const auto value = DecodeRegisters(data.substr(0, count), request.format, request.order);
  if (!value) return PollOutcome::Error("reply data cut short");
  return PollOutcome::Value(*value);
}

}  // namespace komumikacna::watch
