// The simulator's output: whole lines on standard output, even when threads print at once.
#pragma once

#include <string_view>

namespace sim {

void PrintLine(std::string_view text);

// Event lines are printed only in verbose mode; each starts with the time and the address
// of the controller it concerns.
void SetVerbose(bool on);
bool Verbose();
void EventLine(std::string_view address, std::string_view text);

}  // namespace sim
