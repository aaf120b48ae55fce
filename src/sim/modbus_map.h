// The controller's Modbus register map: which addresses exist and what the live ones hold.
#pragma once

#include <cstdint>

#include "sim/controller.h"

namespace sim {

// Coils and discrete inputs 0..7; holding and input registers 1000..1015. Registers
// 1000..1007 hold live values (refreshed before every request is answered); holding
// registers 1008..1015 keep what is written to them. Every other address answers
// exception 2 (illegal data address).
inline constexpr int kFirstRegister = 1000;
inline constexpr int kRegisterCount = 16;
inline constexpr int kLiveRegisterCount = 8;
inline constexpr int kBitCount = kOutputCount;

// 1000-1001 temperature as a float 32 (high word first), 1002-1003 counter (high word
// first), 1004 outputs as bits, 1005 temperature in tenths, 1006-1007 uptime in seconds.
void FillLiveRegisters(const LiveValues& values, std::uint8_t outputs, std::uint16_t* registers);

// Discrete inputs: the low bits of the counter, so that they change as it counts.
std::uint8_t DiscreteInputs(const LiveValues& values);

}  // namespace sim
