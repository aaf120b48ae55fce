/*
 * Writes the controller's live values into the register layout, splitting each 32-bit value over
 * two registers.
 */
#include "sim/modbus_map.h"

#include <bit>

namespace sim {
namespace {
// High word first: 25.0 as a float is 0x41C80000, so it becomes 0x41C8 then 0x0000.
void PutLong(std::uint32_t value, std::uint16_t* at) {
  at[0] = static_cast<std::uint16_t>(value >> 16);
  at[1] = static_cast<std::uint16_t>(value & 0xFFFF);
}
}  // namespace

void FillLiveRegisters(const LiveValues& values, std::uint8_t outputs, std::uint16_t* registers) {
  PutLong(std::bit_cast<std::uint32_t>(static_cast<float>(values.temperature)), registers);
  PutLong(values.counter, registers + 2);
  registers[4] = outputs;
  registers[5] = static_cast<std::uint16_t>(TemperatureTenths(values.temperature));
  // Whole seconds, rounded down: 12345 centiseconds give 123.
  PutLong(values.uptime_centiseconds / 100, registers + 6);
}

std::uint8_t DiscreteInputs(const LiveValues& values) {
  return static_cast<std::uint8_t>(values.counter & 0xFF);
}

}  // namespace sim
