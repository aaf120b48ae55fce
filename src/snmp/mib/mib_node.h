// One node of the MIB tree as the loaded modules define it: what it is, its syntax and how its
// values read, and the table it belongs to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace snmp::mib {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t {
  kNode,            // an OBJECT IDENTIFIER assignment, or an arc only implied by others
  kModuleIdentity,
  kObjectIdentity,
  kScalar,          // an OBJECT-TYPE outside a table
  kTable,           // SYNTAX SEQUENCE OF
  kRow,             // the table's entry: INDEX or AUGMENTS
  kColumn,          // an OBJECT-TYPE under a row
  kNotification,    // NOTIFICATION-TYPE
  kTrap,            // TRAP-TYPE (SMIv1), placed at enterprise.0.n
  kObjectGroup,
  kNotificationGroup,
  kCompliance,
  kCapabilities,
};

// The base type a value travels as.
enum class BaseType : std::uint8_t {
  kNone,
  kInteger,        // INTEGER and Integer32
  kOctetString,
  kObjectId,
  kBits,
  kIpAddress,
  kNetworkAddress,
  kCounter32,
  kGauge32,        // Gauge32 and Unsigned32
  kTimeTicks,
  kOpaque,
  kCounter64,
  kNull,
};

enum class Access : std::uint8_t {
  kNone,
  kNotAccessible,
  kAccessibleForNotify,
  kReadOnly,
  kReadWrite,
  kReadCreate,
  kWriteOnly,
};

enum class Status : std::uint8_t { kNone, kCurrent, kDeprecated, kObsolete, kMandatory, kOptional };

struct EnumItem {
  std::int64_t value = 0;
  std::string name;
};

struct Range {
  std::int64_t low = 0;
  std::int64_t high = 0;
};

struct Node {
  std::string name;                  // the descriptor, e.g. "ifOperStatus"
  std::uint32_t subid = 0;           // the last arc
  NodeId parent = kNoNode;
  std::vector<NodeId> children;      // ordered by subid
  std::uint32_t module = 0;          // index into Database::Modules()
  NodeKind kind = NodeKind::kNode;
  BaseType syntax = BaseType::kNone;
  Access access = Access::kNone;
  Status status = Status::kNone;
  bool implied = false;              // the INDEX's last part is IMPLIED
  std::vector<std::string> conventions;  // the textual conventions, the nearest first
  std::string display_hint;
  std::vector<EnumItem> enums;       // ordered by value; BITS: bit numbers
  std::vector<Range> ranges;         // sizes for strings, values for numbers
  std::string units;
  std::string description;
  std::vector<std::string> index;    // a row's INDEX descriptors
  std::string augments;              // a row's AUGMENTS descriptor
  std::vector<std::string> objects;  // a notification's OBJECTS (TRAP-TYPE: VARIABLES)
};

// A module as loaded, and the file it came from.
struct Module {
  std::string name;
  std::string file;
  std::string last_updated;  // as written in its MODULE-IDENTITY; empty when it has none
};

}  // namespace snmp::mib
