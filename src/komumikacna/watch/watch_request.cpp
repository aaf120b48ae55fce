/*
 * Puts watch requests into words and decides when two of them ask for the same thing. The kind
 * picks which fields count: each case looks at its own, so the fields of the other kinds may hold
 * anything.
 */
#include "komumikacna/watch/watch_request.h"

namespace komumikacna::watch {

// Watch lists are read by these names too, through ReadName in listed_row.cpp, so a changed name
// changes what a list may say.
const char* FormatName(ValueFormat format) {
  switch (format) {
    case ValueFormat::Int16: return "int16";
    case ValueFormat::UInt16: return "uint16";
    case ValueFormat::Int32: return "int32";
    case ValueFormat::UInt32: return "uint32";
    case ValueFormat::Float32: return "float32";
  }
  return "";
}

const char* OrderName(WordOrder order) {
  switch (order) {
    case WordOrder::ABCD: return "ABCD";
    case WordOrder::CDAB: return "CDAB";
    case WordOrder::BADC: return "BADC";
    case WordOrder::DCBA: return "DCBA";
  }
  return "";
}

std::uint16_t RegisterCount(ValueFormat format) {
  return format == ValueFormat::Int16 || format == ValueFormat::UInt16 ? 1 : 2;
}

// The kinds are equal past the first line, so a's kind decides for both. A push compares no port,
// since its device is known by host alone.
bool SameRequest(const WatchRequest& a, const WatchRequest& b) {
  if (a.kind != b.kind || a.host != b.host) return false;
  switch (a.kind) {
    case SourceKind::Modbus:
      return a.port == b.port && a.function == b.function &&
             a.register_address == b.register_address && a.length == b.length &&
             a.format == b.format && a.order == b.order;
    case SourceKind::Snmp:
      // The credentials that the version uses: a v3 Get sends no community, v1 and v2c no user.
      return a.port == b.port && a.oid == b.oid && a.snmp.version == b.snmp.version &&
             (a.snmp.version == 3 ? a.snmp.user == b.snmp.user
                                  : a.snmp.community == b.snmp.community);
    case SourceKind::Push:
      return a.element == b.element;
  }
  return false;
}

std::string SourceText(const WatchRequest& request) {
  switch (request.kind) {
    case SourceKind::Modbus:
      // The function is a uint8_t; std::to_string promotes it to int, so 3 gives "3" and not the
      // character with code 3.
      return "Modbus " + std::to_string(request.function) + ":" +
             std::to_string(request.register_address) + " " + FormatName(request.format) + " " +
             OrderName(request.order);
    case SourceKind::Snmp:
      return "SNMP " + request.oid;
    case SourceKind::Push:
      return "Push " + request.element;
  }
  return {};
}

std::string DeviceText(const WatchRequest& request) {
  if (request.kind == SourceKind::Push) return request.host;
  return request.host + ":" + std::to_string(request.port);
}

}  // namespace komumikacna::watch
