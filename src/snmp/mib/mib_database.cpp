#include "snmp/mib/mib_database.h"

#include <algorithm>

namespace snmp::mib {
namespace {

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::size_t StringBytes(const std::string& text) {
  // Short strings live inside the object; longer ones own a heap block.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

template <typename T>
std::size_t VectorBytes(const std::vector<T>& items) {
  return items.capacity() * sizeof(T);
}

}  // namespace

Database::Database(std::vector<Module> modules, std::vector<Node> nodes, std::vector<Alias> aliases)
    : modules_(std::move(modules)), nodes_(std::move(nodes)), aliases_(std::move(aliases)) {
  if (nodes_.empty()) nodes_.emplace_back();
  if (modules_.empty()) modules_.emplace_back();
  names_.reserve(nodes_.size() + aliases_.size());
  for (NodeId id = 1; id < nodes_.size(); ++id) {
    const Node& node = nodes_[id];
    if (!node.name.empty()) names_.push_back({Folded(node.name), id, node.module, &node.name});
  }
  for (const Alias& alias : aliases_) {
    names_.push_back({Folded(alias.name), alias.node, alias.module, &alias.name});
  }
  std::sort(names_.begin(), names_.end(), [](const NameEntry& a, const NameEntry& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.node < b.node;
  });
}

NodeId Database::Child(NodeId parent, std::uint32_t subid) const {
  const std::vector<NodeId>& children = nodes_[parent].children;
  const auto found = std::lower_bound(
      children.begin(), children.end(), subid,
      [this](NodeId child, std::uint32_t wanted) { return nodes_[child].subid < wanted; });
  return found != children.end() && nodes_[*found].subid == subid ? *found : kNoNode;
}

OidArcs Database::OidOf(NodeId id) const {
  OidArcs arcs;
  for (; id != kRoot && id != kNoNode; id = nodes_[id].parent) arcs.push_back(nodes_[id].subid);
  std::reverse(arcs.begin(), arcs.end());
  return arcs;
}

Database::Match Database::Deepest(std::span<const std::uint32_t> oid) const {
  Match match;
  for (const std::uint32_t arc : oid) {
    const NodeId child = Child(match.node, arc);
    if (child == kNoNode) break;
    match.node = child;
    ++match.depth;
  }
  return match;
}

NodeId Database::Find(std::string_view name) const {
  std::string_view module;
  if (const std::size_t colons = name.find("::"); colons != std::string_view::npos) {
    module = name.substr(0, colons);
    name.remove_prefix(colons + 2);
  }
  const std::string folded = Folded(name);
  auto entry = std::lower_bound(names_.begin(), names_.end(), folded,
                                [](const NameEntry& e, const std::string& f) { return e.folded < f; });
  for (; entry != names_.end() && entry->folded == folded; ++entry) {
    if (*entry->name == name && (module.empty() || modules_[entry->module].name == module)) {
      return entry->node;
    }
  }
  return kNoNode;
}

std::vector<NodeId> Database::AllNamed(std::string_view descriptor) const {
  const std::string folded = Folded(descriptor);
  std::vector<NodeId> found;
  auto entry = std::lower_bound(names_.begin(), names_.end(), folded,
                                [](const NameEntry& e, const std::string& f) { return e.folded < f; });
  for (; entry != names_.end() && entry->folded == folded; ++entry) {
    if (*entry->name == descriptor) found.push_back(entry->node);
  }
  return found;
}

std::vector<NodeId> Database::Complete(std::string_view prefix, std::size_t limit) const {
  const std::string folded = Folded(prefix);
  std::vector<NodeId> found;
  auto entry = std::lower_bound(names_.begin(), names_.end(), folded,
                                [](const NameEntry& e, const std::string& f) { return e.folded < f; });
  for (; entry != names_.end() && found.size() < limit && entry->folded.starts_with(folded); ++entry) {
    found.push_back(entry->node);
  }
  return found;
}

std::size_t Database::Footprint() const {
  std::size_t bytes = sizeof(*this) + VectorBytes(modules_) + VectorBytes(nodes_) +
                      VectorBytes(names_) + VectorBytes(aliases_);
  for (const Alias& alias : aliases_) bytes += StringBytes(alias.name);
  for (const Module& module : modules_) {
    bytes += StringBytes(module.name) + StringBytes(module.file) + StringBytes(module.last_updated);
  }
  for (const NameEntry& entry : names_) bytes += StringBytes(entry.folded);
  for (const Node& node : nodes_) {
    bytes += StringBytes(node.name) + VectorBytes(node.children) + StringBytes(node.display_hint) +
             StringBytes(node.units) + StringBytes(node.description) + StringBytes(node.augments) +
             VectorBytes(node.conventions) + VectorBytes(node.enums) + VectorBytes(node.ranges) +
             VectorBytes(node.index) + VectorBytes(node.objects);
    for (const std::string& text : node.conventions) bytes += StringBytes(text);
    for (const EnumItem& item : node.enums) bytes += StringBytes(item.name);
    for (const std::string& text : node.index) bytes += StringBytes(text);
    for (const std::string& text : node.objects) bytes += StringBytes(text);
  }
  return bytes;
}

}  // namespace snmp::mib
