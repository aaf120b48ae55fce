// Modbus replies come from the network: decode any bytes in every format, both for the
// write-single-coil function (data part at offset 10) and for any other (offset 9).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "komumikacna/modbus/modbus.h"

namespace {

// The line's shape depends on the reply's length alone below ten bytes.
void CheckShortReplyLine(std::string_view reply, const std::string& line) {
  if (reply.size() < 9 && line != "{No Data}") __builtin_trap();
  if (reply.size() == 9 && line.rfind("Modbus Error: [ ", 0) != 0) __builtin_trap();
  if (reply.size() > 9 && line.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (const std::uint8_t function : {komumikacna::kModbusWriteSingleCoil, std::uint8_t{3}}) {
    komumikacna::ModbusFunction = function;
    for (int format = 1; format <= 6; ++format) {
      komumikacna::ModbusShowFormat = static_cast<komumikacna::ModbusFormat>(format);
      CheckShortReplyLine(reply, komumikacna::ModbusReplyLineText(reply, ','));
    }
  }
  return 0;
}
