/*
 * Keeps the MIB database for the trap log in one atomic slot and turns OIDs into log text with it.
 * The formatters take the database as an argument and never read the slot, so a caller that loads
 * it once names a whole datagram from one database.
 */
#include "komumikacna/traps/trap_names.h"

#include <atomic>
#include <memory>
#include <utility>

#include "snmp/mib/oid_names.h"
#include "snmp/mib/value_render.h"
#include "snmp/oid_arcs.h"

namespace komumikacna {
namespace {

// Read by the receiver for every datagram; a set (rare) never blocks it for long.
std::atomic<snmp::mib::DatabasePtr>& Slot() {
  static std::atomic<snmp::mib::DatabasePtr> slot;
  return slot;
}

}  // namespace

void SetTrapNames(snmp::mib::DatabasePtr names) { Slot().store(std::move(names)); }

snmp::mib::DatabasePtr TrapNames() { return Slot().load(std::memory_order_acquire); }

std::string NotificationLine(const snmp::mib::Database& names, std::string_view trap_oid) {
  const std::optional<snmp::OidArcs> arcs = snmp::StrictArcsOf(trap_oid);
  std::string name = arcs ? snmp::mib::NameOf(names, *arcs) : std::string();
  return "Notification:\t" + (name.empty() ? std::string(trap_oid) : name);
}

std::string NamedValue(const snmp::mib::Database& names, const snmp::Varbind& varbind) {
  const std::optional<snmp::OidArcs> arcs = snmp::StrictArcsOf(varbind.OID);
  // Empty adds nothing to the caller's line, which already shows OID and value; NotificationLine
  // fills a line of its own and so falls back to the OID.
  if (!arcs) return {};
  const std::string name = snmp::mib::NameOf(names, *arcs);
  if (name.empty()) return {};
  const snmp::mib::NodeId node = names.Deepest(*arcs).node;
  return "\t" + name + " = " +
         snmp::mib::RenderValue(names, node, varbind.ValueType, varbind.Value);
}

}  // namespace komumikacna
