/*
 * Translates OIDs to names and back over one Database. NameOf finds the deepest named node, spends
 * the arcs after it on the row's index parts and prints what is left as numbers. ResolveName works
 * through the text from the left: a node's name, then children by name or number, then either an
 * instance for EncodeIndex or plain arcs. Both rely on RowOfColumn to tell where the tree ends and
 * an instance begins.
 */
#include "snmp/mib/oid_names.h"

#include <charconv>

#include "snmp/mib/index_codec.h"

namespace snmp::mib {
namespace {

void AppendArcs(std::string& out, std::span<const std::uint32_t> arcs) {
  for (const std::uint32_t arc : arcs) {
    // A dot and the ten digits of the largest 32-bit arc take 11 characters, so to_chars cannot
    // run out of room.
    char digits[12];
    digits[0] = '.';
    const auto end = std::to_chars(digits + 1, digits + sizeof(digits), arc).ptr;
    out.append(digits, end);
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A row's column: instances after it follow the row's INDEX.
NodeId RowOfColumn(const Database& db, NodeId node) {
  const NodeId parent = db.At(node).parent;
  // The root has no parent, and kNoNode must not reach At(), which indexes the node vector
  // directly.
  if (parent == kNoNode || parent == Database::kRoot) return kNoNode;
  const Node& row = db.At(parent);
  return row.index.empty() && row.augments.empty() ? kNoNode : parent;
}

}  // namespace

std::string NameOf(const Database& db, std::span<const std::uint32_t> oid) {
  Database::Match match = db.Deepest(oid);
  // Arcs that only other definitions imply have no name of their own: name the nearest above.
  while (match.depth > 0 && db.At(match.node).name.empty()) {
    match.node = db.At(match.node).parent;
    --match.depth;
  }
  if (match.depth == 0) return {};
  const Node& node = db.At(match.node);
  const std::string& module = db.ModuleOf(node).name;
  // Taken only after the climb above, so the arcs of nameless nodes are printed as numbers instead
  // of being lost.
  std::span<const std::uint32_t> rest = oid.subspan(match.depth);

  std::string name;
  name.reserve(module.size() + 2 + node.name.size() + rest.size() * 4);
  if (!module.empty()) name.append(module).append("::");
  name += node.name;
  const NodeId row = rest.empty() ? kNoNode : RowOfColumn(db, match.node);
  if (const std::optional<RowIndex> index = row == kNoNode ? std::nullopt : IndexOf(db, row)) {
    // As net-snmp does: the parts the arcs make, and from the first that fails, numbers.
    for (std::size_t i = 0; i < index->objects.size() && !rest.empty(); ++i) {
      const NodeId object = IndexObject(db, index->row, index->objects[i]);
      const bool implied = index->implied && i + 1 == index->objects.size();
      name += '.';
      const std::optional<std::size_t> taken = AppendIndexPart(db, object, implied, rest, name);
      if (!taken) {
        // Takes back the dot added for this part, since AppendArcs writes its own before each arc.
        // This relies on a failed AppendIndexPart leaving the name as it was.
        name.pop_back();
        break;
      }
      rest = rest.subspan(*taken);
    }
  }
  AppendArcs(name, rest);
  return name;
}

std::optional<OidArcs> ResolveName(const Database& db, std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  if (std::optional<OidArcs> arcs = StrictArcsOf(text)) return arcs;
  if (text.starts_with('.')) text.remove_prefix(1);

  // The first part names a node; a module's name has no dots in it.
  const std::size_t colons = text.find("::");
  // The search starts behind the "::". In "SNMPv2-MIB::sysDescr.0" the colons are at 10 and the
  // dot is at 20, so Find gets "SNMPv2-MIB::sysDescr" and the rest is "0".
  const std::size_t dot = text.find('.', colons == std::string_view::npos ? 0 : colons + 2);
  NodeId node = db.Find(text.substr(0, dot));
  if (node == kNoNode) return std::nullopt;
  OidArcs arcs = db.OidOf(node);
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (dot != std::string_view::npos && rest.empty()) return std::nullopt;

  // Then names or numbers down the tree, until a column: what follows it is its instance.
  while (!rest.empty() && node != kNoNode && RowOfColumn(db, node) == kNoNode) {
    // Quoted text can only be part of an instance, and no column has been reached yet.
    if (rest.front() == '"' || rest.front() == '\'') return std::nullopt;
    const std::size_t end = rest.find('.');
    const std::string_view part = rest.substr(0, end);
    if (part.empty()) return std::nullopt;
    std::uint32_t arc = 0;
    const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), arc);
    // The whole part must be digits to count as a number; one that only starts with digits is
    // looked up as a child's name.
    if (!part.empty() && error == std::errc{} && stop == part.data() + part.size()) {
      // A number no module defines makes node kNoNode, yet its arc is still added below. The loop
      // then ends and the remaining text is read as plain numbers.
      node = db.Child(node, arc);
    } else {
      const Node& parent = db.At(node);
      node = kNoNode;
      for (const NodeId child : parent.children) {
        if (db.At(child).name == part) node = child;
      }
      if (node == kNoNode) return std::nullopt;
      arc = db.At(node).subid;
    }
    arcs.push_back(arc);
    if (end == std::string_view::npos) return arcs;
    rest.remove_prefix(end + 1);
    if (rest.empty()) return std::nullopt;
  }
  // Only text without a dot gets here with nothing left, as the loop returns by itself after its
  // last part.
  if (rest.empty()) return arcs;
  if (node == kNoNode) {
    // Below what the modules define, only numbers.
    const std::optional<OidArcs> tail = rest.starts_with('.') ? std::nullopt : StrictArcsOf(rest);
    if (!tail) return std::nullopt;
    arcs.insert(arcs.end(), tail->begin(), tail->end());
    return arcs;
  }
  // The loop stopped with text left and a known node, so that node is a column and RowOfColumn
  // gives its row.
  const std::optional<OidArcs> instance = EncodeIndex(db, RowOfColumn(db, node), rest);
  if (!instance) return std::nullopt;
  arcs.insert(arcs.end(), instance->begin(), instance->end());
  return arcs;
}

}  // namespace snmp::mib
