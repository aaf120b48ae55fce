// The OID a notification names itself by, whatever its version: the value of snmpTrapOID.0 in
// SNMPv2c and v3, and for an SNMPv1 trap the one RFC 3584 (3.1) makes of its enterprise and
// trap numbers, so that outlets count and label both alike.
#pragma once

#include <string>

#include "snmp/snmp_message.h"

namespace snmp {

inline constexpr char kSnmpTrapOid[] = "1.3.6.1.6.3.1.1.4.1.0";

// Empty when the message names none (an SNMPv2 notification without snmpTrapOID.0).
std::string NotificationOid(const SnmpMessage& message);

}  // namespace snmp
