// OIDs as arcs, and the dotted text the rest of the tool speaks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace snmp {

using OidArcs = std::vector<std::uint32_t>;

// The arcs of a dotted OID; an arc that is not a number is 0, empty arcs are skipped.
OidArcs ArcsOf(std::string_view text);

// Only a dotted OID of decimal arcs (a leading dot allowed); nothing otherwise.
std::optional<OidArcs> StrictArcsOf(std::string_view text);

std::string TextOf(std::span<const std::uint32_t> arcs);

}  // namespace snmp
