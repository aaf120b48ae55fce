// The SNMP page's fields read with the loaded modules: an OID given by name, the Set type of
// the object it names, and an enumerated value given by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "snmp/mib/mib_database.h"
#include "snmp/oid_arcs.h"

namespace snmp {
struct SnmpPageInput;
}

namespace snmp::mib {

// The OID the fields name, as text, when they hold a name (letters, a module's "::" or a
// quoted index part): the id alone when it starts with one (a name stands for its whole OID),
// else the prefix and the id joined by one dot. Nothing for a numeric OID, which goes as it
// always has.
std::optional<std::string> NamedOidText(std::string_view prefix, std::string_view id);

// The arcs of the OID the fields name, by name or number; nothing when a name is unknown.
std::optional<OidArcs> FieldArcs(const Database& mibs, const SnmpPageInput& input);

// An object that has instances to get and set: a scalar or a table's column.
bool HasInstances(NodeKind kind);

// The Set type list's position for a base type; -1 for none. BITS travel as a string.
int ValueTypePosition(BaseType type);

// An enumeration's number for "down" or "down(2)"; nothing for any other text.
std::optional<std::string> EnumNumber(const Node& object, std::string_view value);

}  // namespace snmp::mib
