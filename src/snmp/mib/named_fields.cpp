/*
 * Reads the SNMP page's typed fields into arcs, a type list position and an enumeration's number.
 * An OID holding a name goes from NamedOidText to ResolveName and so needs the loaded modules; a
 * purely numeric one goes through OidText and StrictArcsOf and never touches them. The functions
 * keep no state of their own.
 */
#include "snmp/mib/named_fields.h"

#include <algorithm>
#include <cctype>

#include "snmp/mib/oid_names.h"
#include "snmp/snmp_ber.h"
#include "snmp/snmp_get_set.h"

namespace snmp::mib {
namespace {

// Quotes count as well as letters, so an index part of quoted digits still takes the name path.
bool HasName(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '"' || c == '\'';
  });
}

std::string_view Trimmed(std::string_view text, char also = ' ') {
  while (!text.empty() && (text.front() == ' ' || text.front() == also)) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == also)) text.remove_suffix(1);
  return text;
}

std::int32_t TypeCode(BaseType type) {
  switch (type) {
    case BaseType::kInteger: return kTypeInteger;
    case BaseType::kOctetString:
    case BaseType::kBits: return kTypeOctetString;
    case BaseType::kObjectId: return kTypeOid;
    case BaseType::kIpAddress:
    case BaseType::kNetworkAddress: return kTypeIpAddress;
    case BaseType::kCounter32: return kTypeCounter;
    case BaseType::kGauge32: return kTypeGauge;
    case BaseType::kTimeTicks: return kTypeTimeTicks;
    case BaseType::kOpaque: return kTypeOpaque;
    case BaseType::kCounter64: return kTypeCounter64;
    case BaseType::kNull: return kTypeNull;
    case BaseType::kNone: break;
  }
  return -1;
}

}  // namespace

std::optional<std::string> NamedOidText(std::string_view prefix, std::string_view id) {
  if (!HasName(prefix) && !HasName(id)) return std::nullopt;
  // Dots are trimmed from both fields so that the join below adds exactly one: "ifDescr." and ".3"
  // give "ifDescr.3".
  id = Trimmed(id, '.');
  if (!id.empty() && std::isalpha(static_cast<unsigned char>(id.front())) != 0) {
    return std::string(id);
  }
  std::string text(Trimmed(prefix, '.'));
  if (!id.empty()) text += "." + std::string(id);
  return text;
}

std::optional<OidArcs> FieldArcs(const Database& mibs, const SnmpPageInput& input) {
  if (const auto named = NamedOidText(input.oid_prefix, input.oid_id)) {
    return ResolveName(mibs, *named);
  }
  return StrictArcsOf(OidText(input.oid_prefix, input.oid_id));
}

bool HasInstances(NodeKind kind) { return kind == NodeKind::kScalar || kind == NodeKind::kColumn; }

int ValueTypePosition(BaseType type) {
  const std::int32_t code = TypeCode(type);
  // Types that share a code share a position: BITS lands where OCTET STRING does, and
  // NetworkAddress where IpAddress does.
  for (std::size_t i = 0; i < kValueTypes.size(); ++i) {
    if (kValueTypes[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> EnumNumber(const Node& object, std::string_view value) {
  value = Trimmed(value);
  // A parenthesis was found, so the text is not empty and back() has a character to read.
  // "down(2)" has it at 4, which leaves "down" to look up.
  if (const std::size_t open = value.find('(');
      open != std::string_view::npos && value.back() == ')') {
    value = Trimmed(value.substr(0, open));
  }
  for (const EnumItem& item : object.enums) {
    if (item.name == value) return std::to_string(item.value);
  }
  return std::nullopt;
}

}  // namespace snmp::mib
