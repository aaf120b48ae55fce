// The SNMP page's protocol side: the OID text rule, the OID key filter, the value types of
// a Set, and the Get and Set actions that return the lines the page appends to its log.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/snmp_ber.h"
#include "snmp/snmp_session.h"

namespace snmp {

struct ValueTypeChoice {
  const char* name;
  std::int32_t code;
};

// The value-type list of a Set, in list order: the position of the chosen item gives its code.
inline constexpr std::array<ValueTypeChoice, 14> kValueTypes{{
    {"BOOL", kTypeBool},
    {"INTEGER", kTypeInteger},
    {"OCTSTR", kTypeOctetString},
    {"NULL", kTypeNull},
    {"OBJID", kTypeOid},
    {"ENUM", kTypeEnum},
    {"SEQ", kTypeSequence},
    {"SETOF", kTypeSet},
    {"IPADDR", kTypeIpAddress},
    {"COUNTER", kTypeCounter},
    {"GAUGE", kTypeGauge},
    {"TIMETICKS", kTypeTimeTicks},
    {"OPAQUE", kTypeOpaque},
    {"COUNTER64", kTypeCounter64},
}};

// The code at a list position; a position outside the list gives INTEGER, the list's preset.
std::int32_t ValueTypeCode(int position);

// prefix + "." + id, with runs of dots shortened by three passes of ".." -> "." and every
// blank removed. Nothing else is checked: an empty id leaves a trailing dot.
std::string OidText(std::string_view prefix, std::string_view id);

// The key itself for backspace and for what dotted OIDs and MIB names are written with
// (printable ASCII: names, MODULE::, quoted index parts); '\0' (discard the key) for anything
// else, blanks among them (a numeric OID's blanks were always dropped).
char FilterOidKey(char key);

// What the page's fields hold when a button is pressed.
struct SnmpPageInput {
  std::string address;
  std::string port;
  std::string oid_prefix;
  std::string oid_id;
  std::string read_community;
  std::string write_community;
  std::string value;
  int value_type_position = 1;
  // SNMPv1, v2c, or v3 as the user of this name from SnmpV3Users().
  std::int32_t version = kVersion2c;
  std::string user_name;
};

// An error status's name (RFC 3416), nullptr for a value without one.
const char* ErrorStatusName(std::int32_t status);
// An error status in words, with its number: "noSuchName (2)".
std::string ErrorStatusText(std::int32_t status);

// Whom a request goes to as, from the page's fields: the community for v1 and v2c (`write`:
// the write community), the user for v3; nothing and the reason when the user is not in the
// run's list.
std::optional<SnmpCredentials> CredentialsFor(const SnmpPageInput& input, bool write,
                                              std::string& problem);

// One exchange each (blocking up to the 5 s time-out; under SNMPv3 the engine's discovery
// first); the result is the report for the page's log, time line first and empty line last.
std::vector<std::string> SnmpGetAction(const SnmpPageInput& input);
std::vector<std::string> SnmpSetAction(const SnmpPageInput& input);

}  // namespace snmp
