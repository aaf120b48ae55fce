/*
 * Turns one node of a MIB database into text, one "Field: value" line for each field it has, with
 * the description last after an empty line. The switches supply the words for enumerated fields,
 * and AddLine leaves out a field whose value is empty, so NodeDetails can pass optional ones such
 * as units or status without testing them first.
 */
#include "hlavna/mib/mib_tree_details.h"

#include <string>

#include "snmp/mib/value_render.h"
#include "snmp/oid_arcs.h"

namespace {

using snmp::mib::Access;
using snmp::mib::NodeKind;
using snmp::mib::Status;

// There is no default case, so a compiler can warn when a new kind has no word here. The return
// after the switch serves values outside the enum.
const char* KindText(NodeKind kind) {
  switch (kind) {
    case NodeKind::kNode:
      return "node";
    case NodeKind::kModuleIdentity:
      return "module identity";
    case NodeKind::kObjectIdentity:
      return "object identity";
    case NodeKind::kScalar:
      return "scalar";
    case NodeKind::kTable:
      return "table";
    case NodeKind::kRow:
      return "table row";
    case NodeKind::kColumn:
      return "column";
    case NodeKind::kNotification:
      return "notification";
    case NodeKind::kTrap:
      return "trap";
    case NodeKind::kObjectGroup:
      return "object group";
    case NodeKind::kNotificationGroup:
      return "notification group";
    case NodeKind::kCompliance:
      return "compliance";
    case NodeKind::kCapabilities:
      return "capabilities";
  }
  return "";
}

// kNone gives an empty text, which makes AddLine leave the whole line out.
const char* AccessText(Access access) {
  switch (access) {
    case Access::kNone:
      return "";
    case Access::kNotAccessible:
      return "not-accessible";
    case Access::kAccessibleForNotify:
      return "accessible-for-notify";
    case Access::kReadOnly:
      return "read-only";
    case Access::kReadWrite:
      return "read-write";
    case Access::kReadCreate:
      return "read-create";
    case Access::kWriteOnly:
      return "write-only";
  }
  return "";
}

const char* StatusText(Status status) {
  switch (status) {
    case Status::kNone:
      return "";
    case Status::kCurrent:
      return "current";
    case Status::kDeprecated:
      return "deprecated";
    case Status::kObsolete:
      return "obsolete";
    case Status::kMandatory:
      return "mandatory";
    case Status::kOptional:
      return "optional";
  }
  return "";
}

void AddLine(QString& text, const char* field, const std::string& value) {
  if (value.empty()) return;
  text += QString::fromLatin1(field) + QStringLiteral(": ") + QString::fromStdString(value) +
          QLatin1Char('\n');
}

// {"a", "b"} becomes "a, b"; no parts give an empty text.
std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
  return joined;
}

}  // namespace

QString NodeDetails(const snmp::mib::Database& database, snmp::mib::NodeId id) {
  // Ids index the nodes, so one past the end is turned away before At(id) is called; the root has
  // no details to show.
  if (id == snmp::mib::Database::kRoot || id >= database.Nodes().size()) return {};
  const snmp::mib::Node& node = database.At(id);
  QString text;
  AddLine(text, "OID", snmp::TextOf(database.OidOf(id)));
  // Tested here because the "::" alone would make the value non-empty, and AddLine would then show
  // a node without a name.
  if (!node.name.empty()) AddLine(text, "Name", database.ModuleOf(node).name + "::" + node.name);
  AddLine(text, "Kind", KindText(node.kind));
  if (node.syntax != snmp::mib::BaseType::kNone) {
    AddLine(text, "Syntax", snmp::mib::SyntaxText(database, id));
  }
  AddLine(text, "Access", AccessText(node.access));
  AddLine(text, "Status", StatusText(node.status));
  AddLine(text, "Units", node.units);
  std::string index = Joined(node.index);
  // IMPLIED belongs to the last index part, so it goes in that part's length before the end: {"a",
  // "bc"} joins to "a, bc", 5 - 2 = 3, and the result is "a, IMPLIED bc". Without parts, back()
  // would not be valid.
  if (node.implied && !node.index.empty()) {
    index.insert(index.size() - node.index.back().size(), "IMPLIED ");
  }
  AddLine(text, "Index", index);
  AddLine(text, "Augments", node.augments);
  AddLine(text, "Objects", Joined(node.objects));
  if (!node.description.empty()) {
    text += QStringLiteral("\nDescription:\n") + QString::fromStdString(node.description);
  }
  return text;
}
