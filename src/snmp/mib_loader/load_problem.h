// What went wrong while loading MIB modules, where.
#pragma once

#include <string>

namespace snmp::mib {

struct LoadProblem {
  std::string file;  // empty when the problem has no file
  int line = 0;      // 0 when it has no line
  std::string message;
};

}  // namespace snmp::mib
