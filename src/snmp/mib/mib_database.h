// The loaded MIB modules as one immutable tree: an OID trie and a name index. A load builds a
// new database and hands it over whole, so readers on any thread share it without locks.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/mib/mib_node.h"
#include "snmp/oid_arcs.h"

namespace snmp::mib {

// A second name that another module gives a node's OID.
struct Alias {
  std::string name;
  std::uint32_t module = 0;
  NodeId node = kNoNode;
};

class Database {
 public:
  // `nodes[0]` is the root, which has no name; every other node's parent comes before it and
  // lists it among its children.
  Database(std::vector<Module> modules, std::vector<Node> nodes, std::vector<Alias> aliases = {});

  // The name index points into the nodes and aliases.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  static constexpr NodeId kRoot = 0;

  const Node& At(NodeId id) const { return nodes_[id]; }
  std::span<const Node> Nodes() const { return nodes_; }
  std::span<const Module> Modules() const { return modules_; }
  const Module& ModuleOf(const Node& node) const { return modules_[node.module]; }
  bool Empty() const { return nodes_.size() <= 1; }

  NodeId Child(NodeId parent, std::uint32_t subid) const;
  OidArcs OidOf(NodeId id) const;

  // The deepest node on the path of `oid` and the number of arcs it covers (0: none).
  struct Match {
    NodeId node = kRoot;
    std::size_t depth = 0;
  };
  Match Deepest(std::span<const std::uint32_t> oid) const;

  // "ifDescr" or "IF-MIB::ifDescr"; of several modules defining a descriptor, the first
  // loaded. kNoNode when there is none.
  NodeId Find(std::string_view name) const;
  // Every node with this descriptor, in load order.
  std::vector<NodeId> AllNamed(std::string_view descriptor) const;
  // Nodes whose descriptor starts with `prefix`, case aside, in alphabetical order.
  std::vector<NodeId> Complete(std::string_view prefix, std::size_t limit) const;

  // Bytes held, for the memory budget.
  std::size_t Footprint() const;

 private:
  struct NameEntry {
    std::string folded;  // lower case, for completion
    NodeId node;
    std::uint32_t module;
    const std::string* name;  // the node's or the alias's
  };
  std::vector<Module> modules_;
  std::vector<Node> nodes_;
  std::vector<Alias> aliases_;
  std::vector<NameEntry> names_;  // ordered by folded name, then node
};

using DatabasePtr = std::shared_ptr<const Database>;

}  // namespace snmp::mib
