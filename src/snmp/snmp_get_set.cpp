/*
 * Turns the page's field values into one SNMP Get or Set, and the outcome into log lines. Both
 * actions share one path told apart by a flag: the OID text is built, credentials are picked by
 * version, and only with credentials is a session opened for a single exchange. Problems travel as
 * text, empty meaning success, so an unknown v3 user and a failed exchange reach the report the
 * same way. Nothing is kept here between calls.
 */
#include "snmp/snmp_get_set.h"

#include <algorithm>

#include "net/clock.h"
#include "snmp/usm_users.h"

namespace snmp {
namespace {

// One left-to-right pass that keeps a dot and skips its partner, so a run of n dots shrinks to
// half, rounded up: "..." gives "..", not ".".
std::string ReplaceDoubleDots(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') ++i;
  }
  return out;
}

// The index stays below VarbindCount(), so VarbindAt() never gives nullptr here.
void AppendResponseLines(std::vector<std::string>& lines, const SnmpMessage& reply) {
  for (int i = 0; i < reply.VarbindCount(); ++i) {
    lines.push_back("Response MIB " + std::to_string(i) + ":\t" + reply.VarbindAt(i)->Value);
  }
}

// One exchange and its report. SNMPv2c reports as the page always has: a failure as the
// reply's and the request's error status numbers, an error status in a reply not at all. SNMPv1
// and v3 say any failure and any error status in words.
std::vector<std::string> Action(const SnmpPageInput& input, bool set) {
  const std::string oid = OidText(input.oid_prefix, input.oid_id);
  const bool classic = input.version == kVersion2c;
  std::vector<std::string> lines{net::TimeStamp()};
  std::string failure;
  SnmpMessage query;
  SnmpMessage reply;
  std::string host_ip;
  // Without credentials nothing is sent: failure already holds the reason, and the report's
  // request line shows an empty host.
  if (const std::optional<SnmpCredentials> credentials = CredentialsFor(input, set, failure)) {
    SnmpSession session(input.address, input.port, *credentials, 5000,
                        classic ? ReplyPairing::FirstResponse : ReplyPairing::ByRequestId);
    query.PDUType = set ? kPduSetRequest : kPduGetRequest;
    if (set) {
      query.AddVarbind(oid, input.value, ValueTypeCode(input.value_type_position));
    } else {
      query.AddVarbind(oid, "", kTypeNull);
    }
    failure = session.Exchange(query, reply);
    // Copied out because the session ends with this block, while the report is built after it.
    host_ip = session.HostIP();
  }
  lines.push_back((set ? "SNMP Set:\t" : "SNMP Get:\t") + oid + (set ? "\tTo: " : "\tFrom: ") +
                  host_ip + ":" + input.port);
  if (!failure.empty()) {
    lines.push_back("SNMP Error:\t" + (classic ? std::to_string(reply.ErrorStatus) + " " +
                                                     std::to_string(query.ErrorStatus)
                                               : failure));
  } else {
    // ValueOfOID compares text exactly, so this line's value is empty when the reply spells the
    // OID differently, for example without a trailing dot. The lines that follow list every
    // varbind regardless.
    if (set) lines.push_back("SNMP Response:\t" + reply.ValueOfOID(oid));
    AppendResponseLines(lines, reply);
    if (reply.ErrorStatus != 0 && !classic) {
      lines.push_back("SNMP Error:\t" + ErrorStatusText(reply.ErrorStatus) + " at varbind " +
                      std::to_string(reply.ErrorIndex));
    }
  }
  lines.emplace_back();
  return lines;
}

}  // namespace

const char* ErrorStatusName(std::int32_t status) {
  // The position in the list is the status number, so the order must stay: 0 is noError, 18 is
  // inconsistentName.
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
  // Must come before the cast below, which would turn a negative status into a huge index.
  if (status < 0 || status >= static_cast<std::int32_t>(kNames.size())) return nullptr;
  return kNames[static_cast<std::size_t>(status)];
}

// A status without a name still shows its number: 19 gives "error (19)".
std::string ErrorStatusText(std::int32_t status) {
  const std::string number = "(" + std::to_string(status) + ")";
  const char* name = ErrorStatusName(status);
  return name == nullptr ? "error " + number : std::string(name) + " " + number;
}

std::optional<SnmpCredentials> CredentialsFor(const SnmpPageInput& input, bool write,
                                              std::string& problem) {
  SnmpCredentials credentials;
  credentials.version = input.version;
  // Any version but v3 takes this branch and cannot fail; problem is written only for an unknown
  // v3 user.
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
  // Three halvings bring a run of up to eight dots down to one; nine go 5, 3, 2. With prefix
  // "1.3." and id ".6" the joined "1.3...6" ends as "1.3.6".
  for (int pass = 0; pass < 3; ++pass) text = ReplaceDoubleDots(text);
  std::erase(text, ' ');
  return text;
}

char FilterOidKey(char key) {
  // Octets above 0x7F fail this test whether char is signed (negative) or unsigned (above '~').
  if (key == '\b' || (key > ' ' && key <= '~')) return key;
  return '\0';
}

std::vector<std::string> SnmpGetAction(const SnmpPageInput& input) { return Action(input, false); }

std::vector<std::string> SnmpSetAction(const SnmpPageInput& input) { return Action(input, true); }

}  // namespace snmp
