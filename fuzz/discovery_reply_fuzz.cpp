// ParseDiscoveryReply and the serial de-duplication on arbitrary datagrams.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "komumikacna/discovery/discovery.h"

namespace {

// The parse may only remove bytes: blanks, line ends, and LFs folded in pairs.
void CheckReply(std::string_view datagram) {
  const komumikacna::DiscoveryReply reply = komumikacna::ParseDiscoveryReply(datagram);
  const std::size_t kept = reply.hostname.size() + reply.serial.size() + reply.address.size();
  if (kept > datagram.size()) __builtin_trap();
  for (const std::string* field : {&reply.hostname, &reply.serial, &reply.address}) {
    if (field->find_first_of(" \r\n") != std::string::npos) __builtin_trap();
  }
  if (reply.serial.find_first_of("-.") != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckReply(input);

  // The input split at its first 0xFF byte gives two datagrams of one run.
  const auto split = input.find('\xFF');
  const std::string_view first = input.substr(0, split);
  const std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);
  const auto serial_a = komumikacna::ParseDiscoveryReply(first).serial;
  const auto serial_b = komumikacna::ParseDiscoveryReply(second).serial;
  komumikacna::RunSerials serials;
  if (serials.SerialKnown(serial_a)) __builtin_trap();
  serials.Remember(serial_a);
  // A remembered serial of 17 or more characters is known again; a shorter one never is.
  if (serials.SerialKnown(serial_a) != (serial_a.size() >= 17)) __builtin_trap();
  const bool known = serials.SerialKnown(serial_b);
  serials.Remember(serial_b);
  if (serials.FoundCount() != 2) __builtin_trap();
  if (known && serial_b.size() < 17) __builtin_trap();
  return 0;
}
