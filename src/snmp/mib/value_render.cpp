/*
 * Makes display text from a value and the node that defines it. RenderValue chooses a reading by
 * the value's type code and applies it only where the node's syntax agrees; a mismatch breaks out
 * of the switch and the text comes back unchanged. SyntaxText describes the node itself and writes
 * its enumeration through the same AppendEnum, so both show an item as "down(2)".
 */
#include "snmp/mib/value_render.h"

#include <charconv>
#include <optional>

#include "snmp/mib/display_hint.h"
#include "snmp/mib/oid_names.h"
#include "snmp/snmp_ber.h"

namespace snmp::mib {
namespace {

// The whole text must be one number: empty text, trailing characters or a value beyond 64 signed
// bits give nothing, and IntegerText then shows the text as it came.
std::optional<std::int64_t> IntegerOf(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void AppendNumber(std::string& out, std::int64_t value) {
  // The longest value is a sign and 19 digits, so 24 characters are enough.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  out.append(digits, end);
}

void AppendUnits(std::string& out, const Node& node) {
  if (!node.units.empty()) out.append(" ").append(node.units);
}

const EnumItem* EnumOf(const Node& node, std::int64_t value) {
  for (const EnumItem& item : node.enums) {
    if (item.value == value) return &item;
  }
  return nullptr;
}

void AppendEnum(std::string& out, const EnumItem& item) {
  out += item.name;
  out += '(';
  AppendNumber(out, item.value);
  out += ')';
}

// Bit 0 is the first octet's high bit; each set bit by its name, or its number.
std::string BitsText(const Node& node, std::string_view octets) {
  std::string text = HexOctets(octets);
  for (std::size_t i = 0; i < octets.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      if ((static_cast<unsigned char>(octets[i]) & (0x80 >> bit)) == 0) continue;
      // With octets C0 80, the second octet has i = 1 and only bit 0 set, which gives number 8.
      const auto number = static_cast<std::int64_t>(i * 8 + static_cast<std::size_t>(bit));
      text += ' ';
      if (const EnumItem* item = EnumOf(node, number)) {
        AppendEnum(text, *item);
      } else {
        AppendNumber(text, number);
      }
    }
  }
  return text;
}

std::string IntegerText(const Node& node, std::string_view value_text, bool enumerated) {
  const std::optional<std::int64_t> value = IntegerOf(value_text);
  if (!value) return std::string(value_text);
  std::string text;
  // An enumeration's name goes before a DISPLAY-HINT, and the plain number is the last resort.
  // With up(1) and down(2) and no hint, "2" becomes "down(2)" while "7" stays "7".
  if (const EnumItem* item = enumerated ? EnumOf(node, *value) : nullptr) {
    AppendEnum(text, *item);
  } else if (!node.display_hint.empty()) {
    text = IntegerWithHint(*value, node.display_hint);
  } else {
    text = value_text;
  }
  AppendUnits(text, node);
  return text;
}

const char* BaseName(const Node& node) {
  switch (node.syntax) {
    case BaseType::kInteger: return node.enums.empty() ? "Integer32" : "INTEGER";
    case BaseType::kOctetString: return "OCTET STRING";
    case BaseType::kObjectId: return "OBJECT IDENTIFIER";
    case BaseType::kBits: return "BITS";
    case BaseType::kIpAddress: return "IpAddress";
    case BaseType::kNetworkAddress: return "NetworkAddress";
    case BaseType::kCounter32: return "Counter32";
    case BaseType::kGauge32: return "Gauge32";
    case BaseType::kTimeTicks: return "TimeTicks";
    case BaseType::kOpaque: return "Opaque";
    case BaseType::kCounter64: return "Counter64";
    case BaseType::kNull: return "NULL";
    case BaseType::kNone: break;
  }
  return "";
}

}  // namespace

std::string RenderValue(const Database& db, NodeId node_id, std::int32_t tag,
                        std::string_view value_text) {
  // kNoNode is the largest id, so this one test covers both "no node" and an id outside the tree.
  if (node_id >= db.Nodes().size()) return std::string(value_text);
  const Node& node = db.At(node_id);
  switch (tag) {
    case kTypeInteger:
      if (node.syntax != BaseType::kInteger) break;
      return IntegerText(node, value_text, true);
    case kTypeGauge:
      if (node.syntax != BaseType::kGauge32) break;
      // Gauges skip the enumeration lookup but still get their hint and units.
      return IntegerText(node, value_text, false);
    case kTypeCounter:
    case kTypeCounter64: {
      const BaseType expected = tag == kTypeCounter ? BaseType::kCounter32 : BaseType::kCounter64;
      if (node.syntax != expected) break;
      std::string text(value_text);
      AppendUnits(text, node);
      return text;
    }
    case kTypeOctetString: {
      if (node.syntax == BaseType::kBits) return BitsText(node, value_text);
      if (node.syntax != BaseType::kOctetString || node.display_hint.empty()) break;
      std::optional<std::string> text = OctetsWithHint(value_text, node.display_hint);
      // The hex fallback goes out without units, since the hint that gives the value its form was
      // not applied.
      if (!text) return HexOctets(value_text);
      AppendUnits(*text, node);
      return *std::move(text);
    }
    case kTypeOid: {
      const std::optional<OidArcs> arcs = StrictArcsOf(value_text);
      std::string name = arcs ? NameOf(db, *arcs) : std::string();
      // NameOf returns an empty string when no named node lies on the path, and the numeric text
      // is kept then.
      return name.empty() ? std::string(value_text) : name;
    }
    default: break;
  }
  return std::string(value_text);
}

std::string SyntaxText(const Database& db, NodeId node_id) {
  if (node_id >= db.Nodes().size()) return {};
  const Node& node = db.At(node_id);
  // The nearest textual convention stands in for the base type's name, as in "DisplayString (SIZE
  // (0..255))".
  std::string text = node.conventions.empty() ? BaseName(node) : node.conventions.front();
  // Without a syntax or a convention there is nothing to attach an enumeration or a range to.
  if (text.empty()) return text;
  // An enumeration hides the ranges: a node with both shows only its items.
  if (!node.enums.empty()) {
    text += " {";
    for (std::size_t i = 0; i < node.enums.size(); ++i) {
      if (i != 0) text += ", ";
      AppendEnum(text, node.enums[i]);
    }
    text += '}';
  } else if (!node.ranges.empty()) {
    // Strings limit their length and numbers their value, so only strings get the SIZE wrapper and
    // its second closing parenthesis.
    const bool sized =
        node.syntax == BaseType::kOctetString || node.syntax == BaseType::kOpaque;
    text += sized ? " (SIZE (" : " (";
    for (std::size_t i = 0; i < node.ranges.size(); ++i) {
      if (i != 0) text += " | ";
      AppendNumber(text, node.ranges[i].low);
      // A range of one value prints it once: 8..8 and 11..11 on a string give " (SIZE (8 | 11))".
      if (node.ranges[i].high != node.ranges[i].low) {
        text += "..";
        AppendNumber(text, node.ranges[i].high);
      }
    }
    text += sized ? "))" : ")";
  }
  return text;
}

}  // namespace snmp::mib
