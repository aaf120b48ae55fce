#include "komumikacna/watch/snmp_poll.h"

#include <array>

#include "komumikacna/watch/value_decoding.h"
#include "snmp/snmp_message.h"

namespace komumikacna::watch {
namespace {

// RFC 3416 error-status values 0..18.
constexpr std::array<const char*, 19> kErrorStatusNames{
    "noError",         "tooBig",          "noSuchName",       "badValue",     "readOnly",
    "genErr",          "noAccess",        "wrongType",        "wrongLength",  "wrongEncoding",
    "wrongValue",      "noCreation",      "inconsistentValue", "resourceUnavailable",
    "commitFailed",    "undoFailed",      "authorizationError", "notWritable",
    "inconsistentName"};

// RFC 3416 exceptions in place of a value.
const char* ExceptionName(std::int32_t type) {
  switch (type) {
    case 0x80: return "noSuchObject";
    case 0x81: return "noSuchInstance";
    case 0x82: return "endOfMibView";
    default: return nullptr;
  }
}

bool IsNumberType(std::int32_t type) {
  return type == snmp::kTypeInteger || type == snmp::kTypeCounter || type == snmp::kTypeGauge ||
         type == snmp::kTypeTimeTicks || type == snmp::kTypeCounter64 || type == snmp::kTypeEnum;
}

}  // namespace

std::string SnmpErrorStatusName(std::int32_t status) {
  if (status >= 0 && status < static_cast<std::int32_t>(kErrorStatusNames.size())) {
    return kErrorStatusNames[static_cast<std::size_t>(status)];
  }
  return "error " + std::to_string(status);
}

std::optional<std::string> SnmpPollDatagram(std::int32_t request_id,
                                            const WatchRequest& request) {
  if (request.snmp.version != snmp::kVersion1 && request.snmp.version != snmp::kVersion2c) {
    return std::nullopt;
  }
  snmp::SnmpMessage query;
  query.Version = request.snmp.version;
  query.Community = request.snmp.community;
  query.PDUType = snmp::kPduGetRequest;
  query.ID = request_id;
  query.AddVarbind(request.oid, "", snmp::kTypeNull);
  return query.Encode();
}

std::optional<SnmpReply> ParseSnmpPollReply(std::string_view datagram) {
  snmp::SnmpMessage reply;
  if (!reply.Decode(datagram) || reply.PDUType != snmp::kPduResponse) return std::nullopt;
  SnmpReply result{reply.ID, {}};
  const snmp::Varbind* varbind = reply.VarbindAt(0);
  if (reply.ErrorStatus != 0) {
    result.outcome = PollOutcome::Error("SNMP error status " + std::to_string(reply.ErrorStatus) +
                                        " (" + SnmpErrorStatusName(reply.ErrorStatus) + ")");
  } else if (varbind == nullptr) {
    result.outcome = PollOutcome::Error("SNMP reply without a value");
  } else if (const char* exception = ExceptionName(varbind->ValueType)) {
    result.outcome = PollOutcome::Error(std::string("SNMP ") + exception);
  } else if (const auto number = ParseNumber(varbind->Value);
             number && (IsNumberType(varbind->ValueType) ||
                        varbind->ValueType == snmp::kTypeOctetString)) {
    result.outcome = PollOutcome::Value(*number);
  } else {
    result.outcome = PollOutcome::Error("SNMP value is not a number: " + varbind->Value);
  }
  return result;
}

}  // namespace komumikacna::watch
