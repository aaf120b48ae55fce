// The names the trap log gives notifications and values, from the loaded MIB modules. The
// window sets the database while Settings > "Show MIB Names" is ticked, again whenever new
// modules are loaded; the receiver's thread reads it once per datagram.
#pragma once

#include <string>
#include <string_view>

#include "snmp/mib/mib_database.h"
#include "snmp/snmp_message.h"

namespace komumikacna {

// Null: the trap log shows numbers only, as it does by default. Any thread.
void SetTrapNames(snmp::mib::DatabasePtr names);
snmp::mib::DatabasePtr TrapNames();

// "Notification:\tIF-MIB::linkDown"; the OID itself when the modules do not know it.
std::string NotificationLine(const snmp::mib::Database& names, std::string_view trap_oid);
// What a varbind's line gains: "\tIF-MIB::ifOperStatus.3 = down(2)"; nothing for an OID the
// modules do not know.
std::string NamedValue(const snmp::mib::Database& names, const snmp::Varbind& varbind);

}  // namespace komumikacna
