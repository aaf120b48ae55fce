/*
 * Converts OIDs between dotted text and 32-bit arcs, with a lenient parser that yields arcs for
 * whatever it gets and a strict one that refuses malformed text.
 */
#include "snmp/oid_arcs.h"

#include <charconv>

namespace snmp {

OidArcs ArcsOf(std::string_view text) {
  OidArcs arcs;
  while (!text.empty()) {
    const std::size_t dot = text.find('.');
    const std::string_view arc = text.substr(0, dot);
    if (!arc.empty()) {
      std::uint32_t value = 0;
      // The result is ignored: from_chars leaves the 0 in place when there are no digits or the
      // number exceeds 32 bits.
      std::from_chars(arc.data(), arc.data() + arc.size(), value);
      arcs.push_back(value);
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return arcs;
}

std::optional<OidArcs> StrictArcsOf(std::string_view text) {
  if (text.starts_with('.')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  OidArcs arcs;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view arc = text.substr(0, dot);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(arc.data(), arc.data() + arc.size(), value);
    // The comparison with the arc's end refuses "12x", the empty test refuses "1..3" and the
    // trailing dot of "1.3.", and overflow arrives as an error.
    if (arc.empty() || error != std::errc{} || end != arc.data() + arc.size()) return std::nullopt;
    arcs.push_back(value);
    if (dot == std::string_view::npos) return arcs;
    text.remove_prefix(dot + 1);
  }
}

std::string TextOf(std::span<const std::uint32_t> arcs) {
  std::string text;
  for (const std::uint32_t arc : arcs) {
    if (!text.empty()) text += '.';
    text += std::to_string(arc);
  }
  return text;
}

}  // namespace snmp
