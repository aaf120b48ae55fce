// What one watched row asks for: a Modbus read, an SNMP Get, or a value that controllers push.
#pragma once

#include <cstdint>
#include <string>

namespace komumikacna::watch {

enum class SourceKind : std::uint8_t { Modbus, Snmp, Push };

// How the registers of a Modbus read become one number.
enum class ValueFormat : std::uint8_t { Int16, UInt16, Int32, UInt32, Float32 };
// Where the four bytes of a 32-bit value sit, A the most significant: ABCD is big-endian
// words in big-endian order; CDAB swaps the words; BADC the bytes in each word; DCBA both.
enum class WordOrder : std::uint8_t { ABCD, CDAB, BADC, DCBA };

// The SNMP version and credentials of a Get: the community for v1 and v2c, for v3 the name of
// a user of the run's list (snmp::SnmpV3Users()), whose protocols and passwords apply.
struct SnmpAccess {
  int version = 1;  // as carried on the wire: 0 v1, 1 v2c, 3 v3
  std::string community = "public";
  std::string user;  // SNMPv3 only
};

struct WatchRequest {
  SourceKind kind = SourceKind::Modbus;
  std::string host;  // a push's device ID for SourceKind::Push
  std::uint16_t port = 502;
  // Modbus
  std::uint8_t function = 3;
  std::uint16_t register_address = 0;
  std::uint16_t length = 1;
  ValueFormat format = ValueFormat::Int16;
  WordOrder order = WordOrder::ABCD;
  // SNMP
  std::string oid;
  SnmpAccess snmp;
  // Push: the element or member name ("Temperature")
  std::string element;
};

const char* FormatName(ValueFormat format);
const char* OrderName(WordOrder order);
// "Modbus 3:1000 float32 CDAB", "SNMP 1.3.6.1.2.1.1.3.0", "Push Temperature".
std::string SourceText(const WatchRequest& request);
// "127.0.0.2:502"; a push's device ID alone.
std::string DeviceText(const WatchRequest& request);
// Whether two rows would read the same thing: the same device and port, and the same source
// with the same credentials (a Modbus read's word order included).
bool SameRequest(const WatchRequest& a, const WatchRequest& b);
// Registers a format reads: 1 for 16-bit formats, 2 otherwise.
std::uint16_t RegisterCount(ValueFormat format);

}  // namespace komumikacna::watch
