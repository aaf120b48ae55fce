// OIDs by the names the loaded modules give them, as snmptranslate prints them, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "snmp/mib/mib_database.h"
#include "snmp/oid_arcs.h"

namespace snmp::mib {

// "IF-MIB::ifOperStatus.3", "SNMP-VIEW-BASED-ACM-MIB::vacmGroupName.3."usr"": the deepest
// named node, then a column's instance read by its row's INDEX as far as the arcs make it,
// then any arcs left as numbers. Empty when not even the first arc is known.
std::string NameOf(const Database& db, std::span<const std::uint32_t> oid);

// The arcs of "1.3.6.1.2.1.1.1.0", ".1.3.6.1", "sysDescr.0", "SNMPv2-MIB::sysDescr.0",
// "iso.org.dod", "enterprises.38783" or `vacmSecurityToGroupStatus.3."usr"`, blanks around it
// aside. Nothing for a name no module defines or an instance that does not fit the INDEX.
std::optional<OidArcs> ResolveName(const Database& db, std::string_view text);

}  // namespace snmp::mib
