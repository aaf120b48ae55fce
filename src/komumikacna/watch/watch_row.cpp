/*
 * Derives what a row displays from its raw readings and its request and stores nothing, so a
 * changed scale shows at once.
 */
#include "komumikacna/watch/watch_row.h"

#include <algorithm>

namespace komumikacna::watch {

std::optional<double> WatchRow::ShownValue() const {
  return value ? std::optional<double>(Shown(*value)) : std::nullopt;
}

std::optional<double> WatchRow::ShownMin() const {
  if (!min) return std::nullopt;
  // With scale -1 and offset 0, raw 2 to 5 becomes -2 to -5, so the lower shown end comes from
  // max.
  return std::min(Shown(*min), Shown(*max));
}

std::optional<double> WatchRow::ShownMax() const {
  if (!max) return std::nullopt;
  return std::max(Shown(*min), Shown(*max));
}

std::string DefaultName(const WatchRequest& request) {
  switch (request.kind) {
    case SourceKind::Modbus:
      return "Register " + std::to_string(request.register_address);
    case SourceKind::Snmp:
      return request.oid;
    case SourceKind::Push:
      return request.element;
  }
  return {};
}

bool TakesWordOrder(const WatchRequest& request) {
  return request.kind == SourceKind::Modbus && RegisterCount(request.format) == 2;
}

}  // namespace komumikacna::watch
