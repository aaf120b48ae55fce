#include "snmp/snmp_get_set.h"

#include <algorithm>

#include "net/clock.h"
#include "snmp/snmp_request.h"
#include "snmp/usm_users.h"

namespace snmp {
namespace {

std::string ReplaceDoubleDots(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') ++i;
  }
  return out;
}

void AppendResponseLines(std::vector<std::string>& lines, const SnmpMessage& reply) {
  for (int i = 0; i < reply.VarbindCount(); ++i) {
    lines.push_back("Response MIB " + std::to_string(i) + ":\t" + reply.VarbindAt(i)->Value);
  }
}

std::string ErrorLine(const SnmpRequest& request) {
  return "SNMP Error:\t" + std::to_string(request.Reply.ErrorStatus) + " " +
         std::to_string(request.Query.ErrorStatus);
}

// The request both actions send: SNMPv2c, one varbind.
void PrepareRequest(SnmpRequest& request, const SnmpPageInput& input, std::int32_t pdu_type,
                    const std::string& community) {
  request.Query.Clear();
  request.Query.Version = kVersion2c;
  request.TargetHost = input.address;
  request.TargetPort = input.port;
  request.Query.PDUType = pdu_type;
  request.Query.Community = community;
}

// SNMPv1 and v3 go through a session; the report has the same lines as SNMPv2c's, with any
// failure and any error status said in words.
std::vector<std::string> SessionAction(const SnmpPageInput& input, bool set) {
  const std::string oid = OidText(input.oid_prefix, input.oid_id);
  std::vector<std::string> lines{net::TimeStamp()};
  std::string failure;
  SnmpMessage reply;
  std::string host_ip;
  if (const std::optional<SnmpCredentials> credentials = CredentialsFor(input, set, failure)) {
    SnmpSession session(input.address, input.port, *credentials);
    SnmpMessage query;
    query.PDUType = set ? kPduSetRequest : kPduGetRequest;
    if (set) {
      query.AddVarbind(oid, input.value, ValueTypeCode(input.value_type_position));
    } else {
      query.AddVarbind(oid, "", kTypeNull);
    }
    failure = session.Exchange(query, reply);
    host_ip = session.HostIP();
  }
  lines.push_back((set ? "SNMP Set:\t" : "SNMP Get:\t") + oid + (set ? "\tTo: " : "\tFrom: ") +
                  host_ip + ":" + input.port);
  if (!failure.empty()) {
    lines.push_back("SNMP Error:\t" + failure);
  } else {
    if (set) lines.push_back("SNMP Response:\t" + reply.ValueOfOID(oid));
    AppendResponseLines(lines, reply);
    if (reply.ErrorStatus != 0) {
      lines.push_back("SNMP Error:\t" + ErrorStatusText(reply.ErrorStatus) + " at varbind " +
                      std::to_string(reply.ErrorIndex));
    }
  }
  lines.emplace_back();
  return lines;
}

}  // namespace

const char* ErrorStatusName(std::int32_t status) {
  static constexpr std::array<const char*, 19> kNames{"noError",
                                                      "tooBig",
                                                      "noSuchName",
                                                      "badValue",
                                                      "readOnly",
                                                      "genErr",
                                                      "noAccess",
                                                      "wrongType",
                                                      "wrongLength",
                                                      "wrongEncoding",
                                                      "wrongValue",
                                                      "noCreation",
                                                      "inconsistentValue",
                                                      "resourceUnavailable",
                                                      "commitFailed",
                                                      "undoFailed",
                                                      "authorizationError",
                                                      "notWritable",
                                                      "inconsistentName"};
  if (status < 0 || status >= static_cast<std::int32_t>(kNames.size())) return nullptr;
  return kNames[static_cast<std::size_t>(status)];
}

std::string ErrorStatusText(std::int32_t status) {
  const std::string number = "(" + std::to_string(status) + ")";
  const char* name = ErrorStatusName(status);
  return name == nullptr ? "error " + number : std::string(name) + " " + number;
}

std::optional<SnmpCredentials> CredentialsFor(const SnmpPageInput& input, bool write,
                                              std::string& problem) {
  SnmpCredentials credentials;
  credentials.version = input.version;
  if (input.version != kVersion3) {
    credentials.community = write ? input.write_community : input.read_community;
    return credentials;
  }
  if (std::optional<UsmUser> user = SnmpV3Users().Find(input.user_name)) {
    credentials.user = std::move(*user);
    return credentials;
  }
  problem = "no SNMPv3 user \"" + input.user_name + "\" in Settings > SNMPv3 Users";
  return std::nullopt;
}

std::int32_t ValueTypeCode(int position) {
  if (position < 0 || position >= static_cast<int>(kValueTypes.size())) return kTypeInteger;
  return kValueTypes[static_cast<std::size_t>(position)].code;
}

std::string OidText(std::string_view prefix, std::string_view id) {
  std::string text = std::string(prefix) + "." + std::string(id);
  for (int pass = 0; pass < 3; ++pass) text = ReplaceDoubleDots(text);
  std::erase(text, ' ');
  return text;
}

char FilterOidKey(char key) {
  if (key == '\b' || key == '.' || (key >= '0' && key <= '9')) return key;
  return '\0';
}

std::vector<std::string> SnmpGetAction(const SnmpPageInput& input) {
  if (input.version != kVersion2c) return SessionAction(input, false);
  const std::string oid = OidText(input.oid_prefix, input.oid_id);
  std::vector<std::string> lines{net::TimeStamp()};
  SnmpRequest request;
  PrepareRequest(request, input, kPduGetRequest, input.read_community);
  request.Query.AddVarbind(oid, "", kTypeNull);
  const bool answered = request.SendRequest();
  lines.push_back("SNMP Get:\t" + oid + "\tFrom: " + request.HostIP + ":" + input.port);
  if (answered) {
    AppendResponseLines(lines, request.Reply);
  } else {
    lines.push_back(ErrorLine(request));
  }
  lines.emplace_back();
  return lines;
}

std::vector<std::string> SnmpSetAction(const SnmpPageInput& input) {
  if (input.version != kVersion2c) return SessionAction(input, true);
  const std::int32_t value_type = ValueTypeCode(input.value_type_position);
  const std::string oid = OidText(input.oid_prefix, input.oid_id);
  std::vector<std::string> lines{net::TimeStamp()};
  SnmpRequest request;
  PrepareRequest(request, input, kPduSetRequest, input.write_community);
  request.Query.AddVarbind(oid, input.value, value_type);
  const bool answered = request.SendRequest();
  lines.push_back("SNMP Set:\t" + oid + "\tTo: " + request.HostIP + ":" + input.port);
  if (answered) {
    lines.push_back("SNMP Response:\t" + request.Reply.ValueOfOID(oid));
    AppendResponseLines(lines, request.Reply);
  } else {
    lines.push_back(ErrorLine(request));
  }
  lines.emplace_back();
  return lines;
}

}  // namespace snmp
