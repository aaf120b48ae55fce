/*
 * Builds the Get for one row and turns its reply into a number or an error text. The requester in
 * SnmpExchange sends the query, and the decoded reply comes back here once the exchange is done.
 */
#include "komumikacna/watch/snmp_poll.h"

#include "komumikacna/watch/value_decoding.h"
#include "snmp/snmp_get_set.h"

namespace komumikacna::watch {
namespace {

bool IsNumberType(std::int32_t type) {
  return type == snmp::kTypeInteger || type == snmp::kTypeCounter || type == snmp::kTypeGauge ||
         type == snmp::kTypeTimeTicks || type == snmp::kTypeCounter64 || type == snmp::kTypeEnum;
}

// "noSuchName", "genErr", ... for an error-status; "error N" past the table.
std::string SnmpErrorStatusName(std::int32_t status) {
  const char* name = snmp::ErrorStatusName(status);
  return name != nullptr ? name : "error " + std::to_string(status);
}

}  // namespace

snmp::SnmpMessage SnmpPollQuery(const WatchRequest& request) {
  snmp::SnmpMessage query;
  query.PDUType = snmp::kPduGetRequest;
  query.AddVarbind(request.oid, "", snmp::kTypeNull);
  return query;
}

PollOutcome SnmpPollOutcome(const snmp::SnmpMessage& reply) {
  const snmp::Varbind* varbind = reply.VarbindAt(0);
  // The error status is looked at before the varbind, since a reply with an error may still carry
  // the varbind that was asked for.
  if (reply.ErrorStatus != 0) {
    return PollOutcome::Error("SNMP error status " + std::to_string(reply.ErrorStatus) + " (" +
                              SnmpErrorStatusName(reply.ErrorStatus) + ")");
  }
  if (varbind == nullptr) return PollOutcome::Error("SNMP reply without a value");
  if (const char* exception = snmp::ExceptionName(varbind->ValueType)) {
    return PollOutcome::Error(std::string("SNMP ") + exception);
  }
  // Both text and type must fit: an octet string "21.4" counts, as some devices send readings as
  // text, but another type whose text merely looks numeric is refused.
  if (const auto number = ParseNumber(varbind->Value);
      number && (IsNumberType(varbind->ValueType) || varbind->ValueType == snmp::kTypeOctetString)) {
    return PollOutcome::Value(*number);
  }
  return PollOutcome::Error("SNMP value is not a number: " + varbind->Value);
}

}  // namespace komumikacna::watch
