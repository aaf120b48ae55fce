// A table row's instance arcs and the INDEX they encode (RFC 2578 7.7): read into parts named
// as net-snmp names them, and typed parts encoded back into arcs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/mib/mib_database.h"
#include "snmp/oid_arcs.h"

namespace snmp::mib {

// The INDEX a row's instances follow: the row's own, or that of the row it AUGMENTS.
struct RowIndex {
  NodeId row = kNoNode;  // the row whose clause it is
  std::span<const std::string> objects;
  bool implied = false;  // the last object is IMPLIED
};
// Nothing when `row` is no row with an INDEX, or what it AUGMENTS is not loaded.
std::optional<RowIndex> IndexOf(const Database& db, NodeId row);

// An INDEX object by its descriptor: a column of `row` if one is named so, else any node.
NodeId IndexObject(const Database& db, NodeId row, std::string_view descriptor);

// Reads the INDEX part `object` from the front of `arcs` and appends its text: numbers plain,
// an enumerated integer by its label, an IpAddress dotted, a string quoted ("usr", or 'ab' when
// IMPLIED or of one fixed size) with '.' for an octet that does not print, an OBJECT IDENTIFIER
// as its arcs with their count. The arcs taken, or nothing (and `out` unchanged) when they
// cannot be one: too few, a length beyond them, an octet above 255.
std::optional<std::size_t> AppendIndexPart(const Database& db, NodeId object, bool implied,
                                           std::span<const std::uint32_t> arcs, std::string& out);

struct IndexPart {
  NodeId object = kNoNode;  // the INDEX object
  std::string text;         // as AppendIndexPart writes it
};
// The parts of an instance when its arcs make the row's whole INDEX exactly; nothing else.
std::optional<std::vector<IndexPart>> DecodeIndex(const Database& db, NodeId row,
                                                  std::span<const std::uint32_t> instance);

// The arcs of an instance as typed after a column's name, e.g. `usm."usr"`, `3."usr"` or
// `10.0.0.1`: numbers stand for themselves, a quoted string or an enumeration label is encoded
// as the INDEX part at its place (a quote may be escaped by '\'). Nothing when a part does not
// fit its place.
std::optional<OidArcs> EncodeIndex(const Database& db, NodeId row, std::string_view instance);

}  // namespace snmp::mib
