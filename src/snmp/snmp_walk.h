// Walking the subtree under one OID: GetBulk (v2c, v3; 25 repetitions, halved whenever the
// agent answers tooBig) or GetNext (v1), until the first OID outside the subtree, the end of
// the agent's MIB, an OID that does not increase (the agent would lead the walk in a circle),
// a failed exchange or a stop request. A root with nothing under it is read with a Get, so
// that walking one object shows it, as net-snmp's walks do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/snmp_session.h"

namespace snmp {

// One object found, its value as the SNMP page shows values.
struct WalkRow {
  std::string oid;
  std::string type;
  std::string value;
  std::int32_t type_code = 0;  // the value's tag, which names and renders it by its syntax
};

// A value type's name: those of the Set list, and the SNMPv2 exceptions.
std::string TypeName(std::int32_t code);

struct WalkOutcome {
  std::size_t rows = 0;
  std::string failure;  // empty when the subtree ended
  bool stopped = false;
};

inline constexpr std::int32_t kWalkRepetitions = 25;

// Gets each reply's rows of the subtree, in order, as it arrives.
using WalkSink = std::function<void(const std::vector<WalkRow>& rows)>;

// `root` is a dotted OID; leading and trailing dots are ignored.
WalkOutcome WalkSubtree(SnmpSession& session, std::string_view root, const WalkSink& sink,
                        std::stop_token stop = {});

}  // namespace snmp
