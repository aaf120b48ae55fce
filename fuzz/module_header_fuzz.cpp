// libFuzzer target: arbitrary bytes as a MIB file's text, read for its module's name,
// LAST-UPDATED and textual conventions as a load scans its folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/mib_loader/module_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  snmp::mib::ModuleFile header;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (snmp::mib::ParseModuleHeader(text, "fuzzed.txt", header)) {
    // A stamp is normalized to twelve digits or left empty.
    if (!header.last_updated.empty() && header.last_updated.size() != 12) __builtin_trap();
    if (header.name.empty() || header.line < 1) __builtin_trap();
  }
  return 0;
}
