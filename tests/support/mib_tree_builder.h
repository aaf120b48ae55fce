// A MIB database built by hand, node by node, for tests and fuzz targets of what reads by it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "snmp/mib/mib_database.h"

namespace testing_support {

class MibTreeBuilder {
 public:
  MibTreeBuilder() : nodes_(1) {}

  // A child of `parent`; children are added in the order of their arcs.
  snmp::mib::NodeId Add(snmp::mib::NodeId parent, std::uint32_t subid, std::string name,
                        std::uint32_t module = 0,
                        snmp::mib::NodeKind kind = snmp::mib::NodeKind::kNode,
                        snmp::mib::BaseType syntax = snmp::mib::BaseType::kNone) {
    snmp::mib::Node node;
    node.name = std::move(name);
    node.subid = subid;
    node.parent = parent;
    node.module = module;
    node.kind = kind;
    node.syntax = syntax;
    const snmp::mib::NodeId id = NextId();
    nodes_[parent].children.push_back(id);
    nodes_.push_back(std::move(node));
    return id;
  }
  snmp::mib::NodeId NextId() const { return static_cast<snmp::mib::NodeId>(nodes_.size()); }
  snmp::mib::Node& At(snmp::mib::NodeId id) { return nodes_[id]; }

  std::unique_ptr<snmp::mib::Database> Build(std::vector<snmp::mib::Module> modules) {
    return std::make_unique<snmp::mib::Database>(std::move(modules), std::move(nodes_));
  }

 private:
  std::vector<snmp::mib::Node> nodes_;
};

}  // namespace testing_support
