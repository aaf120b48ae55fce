// What the MIB tree's detail pane says of a node: its OID and qualified name, its kind,
// syntax, access, status, units, index and description, one "Field: value" line each (the
// description last, as written in its module). Fields a node does not have are left out.
#pragma once

#include <QString>

#include "snmp/mib/mib_database.h"

QString NodeDetails(const snmp::mib::Database& database, snmp::mib::NodeId node);
