// What the pages hand the Watch: their "Add to Watch" and "Watch on All Devices" buttons
// connected to the Watch page, with the Discovery table's devices for the latter. A new SNMP
// row is named after its object when the loaded MIB modules know it ("ifInOctets.3"), and
// takes the object's units.
#pragma once

#include <string>
#include <string_view>

#include "snmp/mib/mib_database.h"

class DiscoveryPage;
class HttpServerPage;
class MibCatalog;
class ModbusPage;
class SnmpPage;
class WatchPage;

void ConnectWatchSources(WatchPage* watch, const DiscoveryPage* discovery, ModbusPage* modbus,
                         SnmpPage* snmp, HttpServerPage* http, const MibCatalog* mibs);

// The name an SNMP row takes from the modules: the object's descriptor and its instance,
// without the module ("ifInOctets.3"); empty when the OID is of no object they define.
std::string MibRowName(const snmp::mib::Database& mibs, std::string_view oid);
// The UNITS of that object, as UTF-8; empty when it has none or is no object they define.
std::string MibRowUnits(const snmp::mib::Database& mibs, std::string_view oid);
