// What one poll found: a value, or why there is none.
#pragma once

#include <string>

namespace komumikacna::watch {

struct PollOutcome {
  bool ok = false;
  double value = 0;
  std::string error;  // when !ok: "timeout", "Modbus exception 2 (...)", "SNMP error 2 (...)"

  static PollOutcome Value(double v) { return {true, v, {}}; }
  static PollOutcome Error(std::string why) { return {false, 0, std::move(why)}; }
};

}  // namespace komumikacna::watch
