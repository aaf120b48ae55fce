// libFuzzer target: arbitrary DISPLAY-HINTs over arbitrary octets and integers, and arbitrary
// instance arcs after the columns of tables of every INDEX shape, named and read back. The
// first octet is the hint's length; the hint follows, then the data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mib_tree_builder.h"
#include "snmp/mib/display_hint.h"
#include "snmp/mib/index_codec.h"
#include "snmp/mib/mib_database.h"
#include "snmp/mib/oid_names.h"
#include "snmp/mib/value_render.h"
#include "snmp/snmp_ber.h"

namespace {

using snmp::mib::BaseType;
using snmp::mib::Database;
using snmp::mib::NodeId;
using snmp::mib::NodeKind;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Tables under 1.N.1, each with one column 2, for every INDEX shape, with an enumerated and a
// hinted scalar beside them at 2 and 3.
struct Fixture {
  std::unique_ptr<Database> db;
  std::vector<NodeId> columns;
  NodeId enumerated = 0;
  NodeId hinted = 0;
};

const Fixture& Tables() {
  static const Fixture fixture = [] {
    Fixture made;
    testing_support::MibTreeBuilder tree;
    const NodeId top = tree.Add(Database::kRoot, 1, "top", 0, NodeKind::kNode, BaseType::kNone);
    const std::pair<BaseType, std::vector<snmp::mib::Range>> shapes[] = {
        {BaseType::kInteger, {}},     {BaseType::kIpAddress, {}},
        {BaseType::kOctetString, {}}, {BaseType::kOctetString, {{3, 3}}},
        {BaseType::kObjectId, {}},    {BaseType::kGauge32, {}},
    };
    std::vector<NodeId> rows;
    for (std::uint32_t i = 0; i < std::size(shapes); ++i) {
      const NodeId table = tree.Add(top, i + 1, "t" + std::to_string(i), 0, NodeKind::kTable, {});
      const NodeId row = tree.Add(table, 1, "r" + std::to_string(i), 0, NodeKind::kRow, {});
      const NodeId key =
          tree.Add(row, 1, "k" + std::to_string(i), 0, NodeKind::kColumn, shapes[i].first);
      tree.At(key).ranges = shapes[i].second;
      tree.At(key).enums = {{1, "one"}, {7, "seven"}};
      made.columns.push_back(tree.Add(row, 2, "c" + std::to_string(i), 0, NodeKind::kColumn, {}));
      rows.push_back(row);
    }
    // Two parts, the second an IMPLIED string; and one row that AUGMENTS another.
    const NodeId pair_table = tree.Add(top, 20, "pairs", 0, NodeKind::kTable, {});
    const NodeId pair_row = tree.Add(pair_table, 1, "pairEntry", 0, NodeKind::kRow, {});
    tree.At(pair_row).index = {"k0", "k2"};
    tree.At(pair_row).implied = true;
    made.columns.push_back(tree.Add(pair_row, 2, "pairValue", 0, NodeKind::kColumn, {}));
    const NodeId extra_table = tree.Add(top, 21, "extras", 0, NodeKind::kTable, {});
    const NodeId extra_row = tree.Add(extra_table, 1, "extraEntry", 0, NodeKind::kRow, {});
    tree.At(extra_row).augments = "r2";
    made.columns.push_back(tree.Add(extra_row, 2, "extraValue", 0, NodeKind::kColumn, {}));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      tree.At(rows[i]).index = {"k" + std::to_string(i)};
    }

    made.enumerated =
        tree.Add(Database::kRoot, 2, "mode", 0, NodeKind::kScalar, BaseType::kInteger);
    tree.At(made.enumerated).enums = {{-1, "minus"}, {1, "on"}};
    made.hinted =
        tree.Add(Database::kRoot, 3, "text", 0, NodeKind::kScalar, BaseType::kOctetString);
    made.db = tree.Build({{"FUZZ-MIB", "", ""}});
    return made;
  }();
  return fixture;
}

// Arcs that read back from a name: printable, and no quote or backslash to end a string.
bool Plain(std::uint32_t arc) {
  return arc >= 0x20 && arc < 0x7F && arc != '"' && arc != '\'' && arc != '\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t hint_size = input.empty() ? 0 : std::min<std::size_t>(data[0], size - 1);
  const std::string_view hint = input.substr(input.empty() ? 0 : 1, hint_size);
  const std::string_view octets = input.substr(std::min(size, hint_size + 1));

  // Octet-string hints: any outcome but a crash; text fields of NUL-free octets come as they are.
  (void)snmp::mib::OctetsWithHint(octets, hint);
  if (octets.find('\0') == std::string_view::npos) {
    Check(snmp::mib::OctetsWithHint(octets, "255a") == std::string(octets));
  }
  const std::string hex = snmp::mib::HexOctets(octets);
  Check(hex.size() == (octets.empty() ? 0 : octets.size() * 3 - 1));

  // Integer hints over the first eight octets as a number.
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < octets.size() && i < 8; ++i) {
    bits = bits << 8 | static_cast<unsigned char>(octets[i]);
  }
  const auto value = static_cast<std::int64_t>(bits);
  const std::string shown = snmp::mib::IntegerWithHint(value, hint);
  Check(!shown.empty());
  if (hint.size() == 3 && hint.starts_with("d-") && hint[2] >= '1' && hint[2] <= '9') {
    Check(shown.find('.') != std::string::npos);
  }

  const Fixture& tables = Tables();
  const Database& db = *tables.db;
  (void)snmp::mib::RenderValue(db, tables.enumerated, snmp::kTypeInteger, octets);
  (void)snmp::mib::RenderValue(db, tables.hinted, snmp::kTypeOid, octets);
  (void)snmp::mib::ResolveName(db, input);

  // The data as instance arcs: an octet each; from 0xF0 up, a number beyond an octet's range.
  std::vector<std::uint32_t> instance;
  bool plain = true;
  for (const char c : octets) {
    const auto octet = static_cast<unsigned char>(c);
    instance.push_back(octet >= 0xF0 ? (octet - 0xF0u) * 1000u + 256u : octet);
    plain = plain && Plain(instance.back());
  }
  for (const NodeId column : tables.columns) {
    std::vector<std::uint32_t> oid = db.OidOf(column);
    const std::size_t base = oid.size();
    oid.insert(oid.end(), instance.begin(), instance.end());
    const std::string name = snmp::mib::NameOf(db, oid);
    Check(name.starts_with("FUZZ-MIB::"));
    const std::optional<snmp::OidArcs> back = snmp::mib::ResolveName(db, name);
    if (plain) Check(back == oid);

    const NodeId row = db.At(column).parent;
    const auto parts = snmp::mib::DecodeIndex(db, row, std::span(oid).subspan(base));
    if (!parts || !plain) continue;
    std::string typed;
    for (const snmp::mib::IndexPart& part : *parts) {
      if (!typed.empty()) typed += '.';
      typed += part.text;
    }
    Check(snmp::mib::EncodeIndex(db, row, typed) == instance);
  }
  return 0;
}
