/*
 * Walks net-snmp's parse tree depth first and builds the modules, nodes and aliases that an
 * immutable Database then takes over. CopyTree sets up a TreeCopy from the scanned files, copies
 * everything below the root, and calls Finish once, which moves the vectors out and leaves the
 * copy spent. Nodes refer to each other by index, so the vector may grow and move them during the
 * walk. Convention chains and inherited hints come from the scan's ModuleFiles instead of the
 * tree, and these must stay in place while the copy runs.
 */
#include "snmp/mib_loader/netsnmp_tree_copy.h"

// clang-format off: net-snmp's headers need its configuration first.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/parse.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string>

namespace snmp::mib {
namespace {

// Several parser types fold into one base type. kNone also carries meaning: DeclaredKind takes it
// as the sign that a node holds no value.
BaseType SyntaxOf(int type) {
  switch (type) {
    case TYPE_OBJID: return BaseType::kObjectId;
    case TYPE_OCTETSTR: return BaseType::kOctetString;
    case TYPE_INTEGER:
    case TYPE_INTEGER32: return BaseType::kInteger;
    case TYPE_NETADDR: return BaseType::kNetworkAddress;
    case TYPE_IPADDR: return BaseType::kIpAddress;
    case TYPE_COUNTER: return BaseType::kCounter32;
    case TYPE_GAUGE:
    case TYPE_UINTEGER:
    case TYPE_UNSIGNED32: return BaseType::kGauge32;
    case TYPE_TIMETICKS: return BaseType::kTimeTicks;
    case TYPE_OPAQUE: return BaseType::kOpaque;
    case TYPE_NULL: return BaseType::kNull;
    case TYPE_COUNTER64: return BaseType::kCounter64;
    case TYPE_BITSTRING: return BaseType::kBits;
    default: return BaseType::kNone;
  }
}

Access AccessOf(int access) {
  switch (access) {
    case MIB_ACCESS_READONLY: return Access::kReadOnly;
    case MIB_ACCESS_READWRITE: return Access::kReadWrite;
    case MIB_ACCESS_WRITEONLY: return Access::kWriteOnly;
    case MIB_ACCESS_NOACCESS: return Access::kNotAccessible;
    case MIB_ACCESS_NOTIFY: return Access::kAccessibleForNotify;
    case MIB_ACCESS_CREATE: return Access::kReadCreate;
    default: return Access::kNone;
  }
}

Status StatusOf(int status) {
  switch (status) {
    case MIB_STATUS_MANDATORY: return Status::kMandatory;
    case MIB_STATUS_OPTIONAL: return Status::kOptional;
    case MIB_STATUS_OBSOLETE: return Status::kObsolete;
    case MIB_STATUS_DEPRECATED: return Status::kDeprecated;
    case MIB_STATUS_CURRENT: return Status::kCurrent;
    default: return Status::kNone;
  }
}

// The arc the parser adds between an SMIv1 enterprise and its traps (enterprise.0), named
// after the enterprise with a '#'.
bool IsTrapArc(const tree* node) {
  // DeclaredKind passes a node's parent here, which is null for a root.
  if (node == nullptr || node->subid != 0 || node->label == nullptr) return false;
  const std::size_t length = std::strlen(node->label);
  return length > 0 && node->label[length - 1] == '#';
}

// Names the parser made up, not names anyone wrote.
bool MadeUpLabel(const tree& node) {
  // ANON is the prefix net-snmp gives to arcs without a name. The null test has to come first, as
  // strncmp needs a string.
  return node.label == nullptr || node.label[0] == '\0' ||
         std::strncmp(node.label, ANON, ANON_LEN) == 0 || IsTrapArc(&node);
}

NodeKind DeclaredKind(const tree& source) {
  // The parser keeps no type for a TRAP-TYPE; it is known by the arc it hangs from.
  if (IsTrapArc(source.parent)) return NodeKind::kTrap;
  switch (source.type) {
    case TYPE_TRAPTYPE: return NodeKind::kTrap;
    case TYPE_NOTIFTYPE: return NodeKind::kNotification;
    case TYPE_OBJGROUP: return NodeKind::kObjectGroup;
    case TYPE_NOTIFGROUP: return NodeKind::kNotificationGroup;
    case TYPE_MODID: return NodeKind::kModuleIdentity;
    case TYPE_AGENTCAP: return NodeKind::kCapabilities;
    case TYPE_MODCOMP: return NodeKind::kCompliance;
    case TYPE_OBJIDENTITY: return NodeKind::kObjectIdentity;
    default: break;
  }
  // Tested before the syntax, so that an INDEX or AUGMENTS clause decides for a row whatever type
  // the parser stored.
  if (source.indexes != nullptr || source.augments != nullptr) return NodeKind::kRow;
  // A column looks like any scalar at this point; Finish changes it to kColumn once its parent is
  // known to be a row.
  if (SyntaxOf(source.type) != BaseType::kNone) return NodeKind::kScalar;
  // SEQUENCE OF has no simple type; a table is known by its row, below.
  return NodeKind::kNode;
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

class TreeCopy {
 public:
  explicit TreeCopy(const std::vector<ModuleFile>& files) {
    modules_.push_back({});  // nodes that no module defines: the roots
    for (const ModuleFile& file : files) {
      // The index is noted before the push, so it is the slot the module is about to take. Module
      // 0 stays the nameless one.
      module_by_name_[file.name] = modules_.size();
      modules_.push_back({file.name, file.path, file.last_updated});
    }
    // Node 0, the root that CopyTree names as Database::kRoot; it has to exist before the first
    // NodeFor, which writes to its parent's children.
    nodes_.emplace_back();
    for (const ModuleFile& file : files) {
      for (const ModuleFile::Convention& convention : file.conventions) {
        // emplace keeps the first entry, so of two modules that define a convention of the same
        // name the one earlier in `files` counts. The pointers lead into the caller's vector.
        conventions_.emplace(convention.name, &convention);
      }
    }
  }

  void CopyChildren(const tree* first, NodeId parent) {
    for (const tree* source = first; source != nullptr; source = source->next_peer) {
      // The node comes before its children, because they need its id as their parent.
      const NodeId id = NodeFor(*source, parent);
      CopyChildren(source->child_list, id);
    }
  }

  DatabasePtr Finish() {
    for (Node& node : nodes_) {
      std::sort(node.children.begin(), node.children.end(), [this](NodeId a, NodeId b) {
        return nodes_[a].subid < nodes_[b].subid;
      });
    }
    // A row's parent is its table; a row's children are its columns.
    for (Node& node : nodes_) {
      // This pass needs all the declared kinds in place. ifEntry has an INDEX and is a row, so its
      // parent ifTable goes from kNode to kTable, and its child ifIndex from kScalar to kColumn.
      // Parents and children of another kind keep theirs.
      if (node.kind != NodeKind::kRow) continue;
      if (node.parent != kNoNode && nodes_[node.parent].kind == NodeKind::kNode) {
        nodes_[node.parent].kind = NodeKind::kTable;
      }
      for (const NodeId child : node.children) {
        if (nodes_[child].kind == NodeKind::kScalar) nodes_[child].kind = NodeKind::kColumn;
      }
    }
    return std::make_shared<const Database>(std::move(modules_), std::move(nodes_),
                                            std::move(aliases_));
  }

 private:
  // Two modules may define one OID, or name it twice: the node is kept once, and the first
  // definition with content holds.
  NodeId NodeFor(const tree& source, NodeId parent) {
    // The parent fills the upper 32 bits and the arc the lower: parent 5 with arc 3 gives
    // 0x0000000500000003. The mask matters where the parser's subid is wider than 32 bits, as its
    // upper bits would otherwise run into the parent.
    const std::uint64_t place = (std::uint64_t{parent} << 32) | (source.subid & 0xFFFFFFFFu);
    const auto [slot, added] = by_place_.try_emplace(place, static_cast<NodeId>(nodes_.size()));
    if (added) {
      Node node;
      node.subid = static_cast<std::uint32_t>(source.subid);
      node.parent = parent;
      nodes_.push_back(std::move(node));
      nodes_[parent].children.push_back(slot->second);
    }
    // Bound only after the push_back above, which may move the nodes. Fill and ModuleIndex do not
    // add to nodes_, so the reference holds to the end.
    Node& node = nodes_[slot->second];
    // The node is kept without a name, so that a later definition of the same OID with a real
    // label can still fill it.
    if (MadeUpLabel(source)) return slot->second;
    // An empty name means not yet filled. After that, a definition adds an alias if its label or
    // module differs, and nothing if both are the same.
    if (node.name.empty()) {
      Fill(node, source);
    } else if (const std::uint32_t module = ModuleIndex(source.modid);
               node.name != source.label || node.module != module) {
      aliases_.push_back({source.label, module, slot->second});
    }
    return slot->second;
  }

  void Fill(Node& node, const tree& source) {
    node.name = source.label;
    node.module = ModuleIndex(source.modid);
    node.kind = DeclaredKind(source);
    node.syntax = SyntaxOf(source.type);
    node.access = AccessOf(source.access);
    node.status = StatusOf(source.status);
    // A negative index means that the object uses no textual convention.
    if (source.tc_index >= 0) {
      AddConventions(node, Text(get_tc_descriptor(source.tc_index)));
    }
    // Runs after AddConventions on purpose: a hint found along the chain takes precedence, and the
    // parser's own fills in only when there was none.
    if (node.display_hint.empty()) node.display_hint = Text(source.hint);
    for (const enum_list* item = source.enums; item != nullptr; item = item->next) {
      node.enums.push_back({item->value, Text(item->label)});
    }
    std::sort(node.enums.begin(), node.enums.end(),
              [](const EnumItem& a, const EnumItem& b) { return a.value < b.value; });
    for (const range_list* range = source.ranges; range != nullptr; range = range->next) {
      node.ranges.push_back({range->low, range->high});
    }
    node.units = Text(source.units);
    node.description = Text(source.description);
    for (const index_list* part = source.indexes; part != nullptr; part = part->next) {
      node.index.push_back(Text(part->ilabel));
      // Overwritten for each part, so the last one's flag is what remains.
      node.implied = part->isimplied != 0;  // only the last part may be IMPLIED
    }
    node.augments = Text(source.augments);
    for (const varbind_list* object = source.varbinds; object != nullptr; object = object->next) {
      node.objects.push_back(Text(object->vblabel));
    }
  }

  // The parser keeps the nearest convention; those it is defined by, and the hint the
  // nearest inherits, come from the scan.
  void AddConventions(Node& node, std::string name) {
    constexpr std::size_t kLongestChain = 8;
    // The limit also ends a circular definition, where A is defined by B and B by A.
    while (!name.empty() && node.conventions.size() < kLongestChain) {
      node.conventions.push_back(name);
      const auto found = conventions_.find(name);
      // A convention the scan did not find is still listed by name, but its chain cannot be
      // followed further.
      if (found == conventions_.end()) break;
      // Set only while empty, so the convention nearest to the object wins over those it is built
      // on.
      if (node.display_hint.empty()) node.display_hint = found->second->hint;
      name = found->second->syntax;
      // Stops at a base type. For a convention X with SYNTAX DisplayString, the list becomes X,
      // DisplayString; the next word, OCTET, is no known convention and is left out. If X has no
      // hint, DisplayString's is used.
      if (!conventions_.contains(name)) break;
    }
  }

  std::uint32_t ModuleIndex(int modid) {
    const auto cached = module_by_id_.find(modid);
    if (cached != module_by_id_.end()) return cached->second;
    // Stays 0, the nameless module, when the parser knows no module by this id; that answer is
    // cached like the others.
    std::uint32_t index = 0;
    if (const module* found = find_module(modid); found != nullptr && found->name != nullptr) {
      const auto named = module_by_name_.find(found->name);
      if (named != module_by_name_.end()) {
        index = static_cast<std::uint32_t>(named->second);
      } else {
        // A module the parser made up itself, such as a replacement's target.
        index = static_cast<std::uint32_t>(modules_.size());
        // Entered by name too, so that another id with the same module name finds this entry and
        // does not add a second.
        module_by_name_[found->name] = modules_.size();
        modules_.push_back({found->name, Text(found->file), {}});
      }
    }
    module_by_id_[modid] = index;
    return index;
  }

  std::vector<Module> modules_;
  std::vector<Node> nodes_;
  std::vector<Alias> aliases_;
  std::map<std::string, std::size_t> module_by_name_;
  std::map<int, std::uint32_t> module_by_id_;
  std::unordered_map<std::uint64_t, NodeId> by_place_;  // (parent, arc) -> node
  std::map<std::string, const ModuleFile::Convention*> conventions_;
};

}  // namespace

// A null `head` copies nothing, and the result then holds the root and the given modules.
DatabasePtr CopyTree(const tree* head, const std::vector<ModuleFile>& modules) {
  TreeCopy copy(modules);
  copy.CopyChildren(head, Database::kRoot);
  return copy.Finish();
}

}  // namespace snmp::mib
