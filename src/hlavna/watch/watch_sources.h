// What the pages hand the Watch: their "Add to Watch" and "Watch on All Devices" buttons
// connected to the Watch page, with the Discovery table's devices for the latter.
#pragma once

class DiscoveryPage;
class HttpServerPage;
class ModbusPage;
class SnmpPage;
class WatchPage;

void ConnectWatchSources(WatchPage* watch, const DiscoveryPage* discovery, ModbusPage* modbus,
                         SnmpPage* snmp, HttpServerPage* http);
