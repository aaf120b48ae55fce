/*
 * Derives the one OID that identifies a notification, from the trap numbers of an SNMPv1 trap or
 * from a varbind otherwise.
 */
#include "snmp/notification_oid.h"

#include "snmp/snmp_ber.h"

namespace snmp {
namespace {

// snmpTraps: coldStart.. egpNeighborLoss are snmpTraps.1 to .6, generic-trap 0 to 5 plus one.
constexpr char kSnmpTraps[] = "1.3.6.1.6.3.1.1.5.";
constexpr std::int32_t kEnterpriseSpecific = 6;

}  // namespace

std::string NotificationOid(const SnmpMessage& message) {
  if (message.PDUType == kPduTrapV1) {
    if (message.OldTrapGen >= 0 && message.OldTrapGen < kEnterpriseSpecific) {
      // Generic trap 2, linkDown, becomes snmpTraps.3.
      return kSnmpTraps + std::to_string(message.OldTrapGen + 1);
    }
    if (message.OldTrapEnterprise.empty()) return {};
    // Enterprise 1.3.6.1.4.1.99999 with specific trap 5 gives 1.3.6.1.4.1.99999.0.5.
    return message.OldTrapEnterprise + ".0." + std::to_string(message.OldTrapSpec);
  }
  for (const Varbind& varbind : message.Varbinds()) {
    if (varbind.OID == kSnmpTrapOid && varbind.ValueType == kTypeOid) return varbind.Value;
  }
  return {};
}

}  // namespace snmp
