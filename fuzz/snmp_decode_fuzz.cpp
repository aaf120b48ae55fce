// Decode of the SNMP message record on arbitrary datagrams, and our own encoding of
// arbitrary value texts read back by Decode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/snmp_message.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameFields(const snmp::SnmpMessage& a, const snmp::SnmpMessage& b) {
  if (a.Version != b.Version || a.Community != b.Community || a.PDUType != b.PDUType ||
      a.ErrorStatus != b.ErrorStatus || a.ErrorIndex != b.ErrorIndex ||
      a.OldTrapEnterprise != b.OldTrapEnterprise || a.OldTrapHost != b.OldTrapHost ||
      a.OldTrapGen != b.OldTrapGen || a.OldTrapSpec != b.OldTrapSpec ||
      a.OldTrapTimeTicks != b.OldTrapTimeTicks || a.Flags != b.Flags ||
      a.FlagReportable != b.FlagReportable || a.ContextEngineID != b.ContextEngineID ||
      a.ContextName != b.ContextName || a.AuthEngineID != b.AuthEngineID ||
      a.AuthEngineBoots != b.AuthEngineBoots || a.AuthEngineTime != b.AuthEngineTime ||
      a.UserName != b.UserName || a.AuthKey != b.AuthKey ||
      a.PrivacyParameters != b.PrivacyParameters || a.VarbindCount() != b.VarbindCount()) {
    return false;
  }
  for (int i = 0; i < a.VarbindCount(); ++i) {
    const snmp::Varbind* x = a.VarbindAt(i);
    const snmp::Varbind* y = b.VarbindAt(i);
    if (x->OID != y->OID || x->Value != y->Value || x->ValueType != y->ValueType) return false;
  }
  return true;
}

// A record that already holds a decoded message: Decode must clear all of it.
snmp::SnmpMessage& ReusedRecord() {
  static snmp::SnmpMessage record;
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);

  snmp::SnmpMessage fresh;
  const bool decoded = fresh.Decode(datagram);
  if (decoded) Check(size >= 2 && (data[0] & 0x20) != 0);
  // Every varbind costs at least the two octets of its SEQUENCE's tag and length.
  Check(static_cast<std::size_t>(fresh.VarbindCount()) <= size / 2);
  for (int i = 0; i < fresh.VarbindCount(); ++i) Check(!fresh.VarbindAt(i)->OID.empty());

  snmp::SnmpMessage& reused = ReusedRecord();
  Check(reused.Decode(datagram) == decoded);
  Check(SameFields(fresh, reused));

  // Any text sent as octets comes back unchanged; as an INTEGER, as its number.
  snmp::SnmpMessage request;
  request.Version = snmp::kVersion2c;
  request.PDUType = snmp::kPduSetRequest;
  request.AddVarbind("1.3.6.1.4.1.38783.5.1.1.0", std::string(datagram), snmp::kTypeOctetString);
  request.AddVarbind("1.3.6.1", std::string(datagram), snmp::kTypeInteger);
  snmp::SnmpMessage echo;
  Check(echo.Decode(request.Encode()));
  Check(echo.VarbindCount() == 2);
  Check(echo.VarbindAt(0)->Value == datagram);
  Check(echo.VarbindAt(1)->Value == std::to_string(snmp::NumberFromText(datagram)));
  return 0;
}
