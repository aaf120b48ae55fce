// A varbind's value as the MIB says to read it, for the Value column, and a node's syntax in
// one line for the tree's details and the Set page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/mib/mib_database.h"

namespace snmp::mib {

// `value_text` is the value as the codec holds it (AppendContentText) under type code `tag`;
// `node` the object it is an instance of (kNoNode: none). An enumeration shows as "down(2)",
// BITS as net-snmp's octets then the set bits' names ("C0 80 first(0) second(1) ninth(8)"), a
// DISPLAY-HINT as net-snmp applies it (a string that does not fit it in hex, "00 1A 2B"), an
// OBJECT IDENTIFIER by its name; UNITS follow after a space. TimeTicks, IpAddress and strings
// with no hint come back as they are, as does a value whose type the syntax does not expect.
std::string RenderValue(const Database& db, NodeId node, std::int32_t tag,
                        std::string_view value_text);

// "INTEGER {up(1), down(2), testing(3)}", "DisplayString (SIZE (0..255))", "Counter32";
// empty for a node without a syntax.
std::string SyntaxText(const Database& db, NodeId node);

}  // namespace snmp::mib
