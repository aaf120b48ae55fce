/*
 * Reads the "rows" of a watch list into requests, checking each field on the way. ReadRows hands
 * every entry to ReadRow, which reads what all kinds share, settles on the one source given and
 * leaves the rest to ReadModbus, ReadSnmp or ReadPush. The first problem is reported at its place
 * in the list and ends the reading, with false passed up through the callers. The users must have
 * been read before, because an SNMPv3 row has to name one of them.
 */
#include "komumikacna/watchlist/listed_row.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "komumikacna/settings.h"
#include "komumikacna/watch/watch_poller.h"
#include "komumikacna/watchlist/listed_secret.h"

namespace komumikacna::watchlist {
namespace {

using watch::SourceKind;
using watch::ValueFormat;
using watch::WatchRequest;
using watch::WordOrder;

// These arrays are what ReadName accepts, and their order is the order of the names in its
// message. A new enum value can't be read from a list until it is added here.
constexpr std::array kFormats{ValueFormat::Int16, ValueFormat::UInt16, ValueFormat::Int32,
                              ValueFormat::UInt32, ValueFormat::Float32};
constexpr std::array kOrders{WordOrder::ABCD, WordOrder::CDAB, WordOrder::BADC, WordOrder::DCBA};
// Version numbers as SNMP carries them, so 2 is absent: v2c is 1 and v3 is 3.
constexpr std::array kVersions{0, 1, 3};
constexpr int kLargestPort = 65535;

bool SameLetters(std::string_view a, std::string_view b) {
  // Given both ends, std::equal is false for texts of different lengths. The casts are needed
  // because std::tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The value whose name `key` gives, in any letter case, or false with "TEXT is not WHAT
// (NAMES)".
template <typename Value, std::size_t N>
bool ReadName(const Fields& fields, std::string_view key, const std::array<Value, N>& values,
              const char* (*name)(Value), std::string_view what, Value& out) {
  // The names are gathered as they fail to match, so the message lists all of them, such as "ABCD,
  // CDAB, BADC, DCBA". The callers make sure beforehand that the key is there.
  std::string text;
  if (!fields.Text(key, text)) return false;
  std::string names;
  for (const Value value : values) {
    if (SameLetters(text, name(value))) {
      out = value;
      return true;
    }
    names.append(names.empty() ? "" : ", ").append(name(value));
  }
  return fields.FailAtValue(key,
                            Quoted(text) + " is not " + std::string(what) + " (" + names + ")");
}

// Dotted decimal arcs, each within 32 bits, at least two of them.
bool IsNumericOid(std::string_view oid) {
  // "1.3.6" is cut into 1, 3 and 6; the last finds no further dot and ends the loop with three
  // arcs. "1..3" and "1.3." fail on an empty arc, "1.4294967296" on overflow, and "1.-3" because
  // from_chars takes no sign for an unsigned type.
  int arcs = 0;
  while (true) {
    const std::size_t dot = oid.find('.');
    const std::string_view arc = oid.substr(0, dot);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(arc.data(), arc.data() + arc.size(), value);
    if (arc.empty() || error != std::errc() || end != arc.data() + arc.size()) return false;
    ++arcs;
    if (dot == std::string_view::npos) return arcs >= 2;
    oid.remove_prefix(dot + 1);
  }
}

bool ReadModbus(const Fields& row, WatchRequest& request) {
  const std::optional<Fields> fields =
      Fields::Of(row, "modbus", {"function", "register", "format", "order", "length"});
  if (!fields) return false;
  // Read as int, so that the range is checked before the value is narrowed to the request's
  // smaller types.
  int function = 0;
  int address = 0;
  if (!fields->Need("function") || !fields->Int("function", 1, 4, function) ||
      !fields->Need("register") || !fields->Int("register", 0, 65535, address)) {
    return false;
  }
  request.function = static_cast<std::uint8_t>(function);
  request.register_address = static_cast<std::uint16_t>(address);
  // A bit read gives the first bit it reads: it has no format or word order to choose.
  if (ReadsBits(function)) {
    for (const std::string_view key : {"format", "order"}) {
      if (fields->Has(key)) {
        return fields->FailAtKey(key, "a bit read (function 1 or 2) has no " + std::string(key));
      }
    }
  } else if (!fields->Need("format") || !ReadName(*fields, "format", kFormats, &watch::FormatName,
                                                  "a format", request.format)) {
    return false;
  } else if (fields->Has("order")) {
    // Depends on the format read just above. Without "order" the request keeps its default, ABCD.
    if (watch::RegisterCount(request.format) != 2) {
      return fields->FailAtKey("order", "\"order\" is only for 32-bit formats");
    }
    if (!ReadName(*fields, "order", kOrders, &watch::OrderName, "a word order", request.order)) {
      return false;
    }
  }
  // How many registers (or bits) a poll reads: at least what the format needs, at most what
  // one Modbus read may ask for; the value is the first of them.
  const int count = ReadsBits(function) ? 1 : watch::RegisterCount(request.format);
  const int most = ReadsBits(function) ? 2000 : 125;
  int length = count;
  if (!fields->Int("length", count, most, length)) return false;
  request.length = static_cast<std::uint16_t>(length);
  return true;
}

bool ReadSnmp(const Fields& row, const std::vector<ListedUser>& users, WatchRequest& request) {
  const std::optional<Fields> fields =
      Fields::Of(row, "snmp", {"oid", "version", "community", "community_file", "user"});
  if (!fields || !fields->NeededText("oid", request.oid)) return false;
  // One leading dot is accepted and dropped, so ".1.3.6" and "1.3.6" make the same request and
  // SameRequest finds them equal. A second dot fails below as an empty arc.
  if (request.oid.front() == '.') request.oid.erase(0, 1);
  if (!IsNumericOid(request.oid)) {
    // Quotes the list's own text, with the leading dot that the request no longer has.
    return fields->FailAtValue("oid", Quoted(fields->Value("oid").Scalar()) +
                                          " is not a numeric OID (like 1.3.6.1.2.1.1.3.0)");
  }
  if (!fields->Need("version") || !ReadName(*fields, "version", kVersions, &VersionName,
                                            "an SNMP version", request.snmp.version)) {
    return false;
  }
  if (request.snmp.version != 3) {
    if (fields->Has("user")) return fields->FailAtKey("user", "\"user\" is for SNMPv3 rows");
    bool given = false;
    if (!ReadSecret(*fields, "community", "community_file", request.snmp.community, given)) {
      return false;
    }
    // The default stands in only for a community that is left out. One given as empty is kept,
    // which is why the flag is tested and not the text.
    if (!given) request.snmp.community = DefaultReadCommunity();
    return true;
  }
  for (const std::string_view key : {"community", "community_file"}) {
    if (fields->Has(key)) {
      return fields->FailAtKey(key,
                               Quoted(key) + " is for SNMPv1 and v2c; SNMPv3 rows name a user");
    }
  }
  if (!fields->NeededText("user", request.snmp.user)) return false;
  // The name must match exactly, letter case included, unlike the names that ReadName takes.
  const bool listed = std::any_of(users.begin(), users.end(), [&](const ListedUser& user) {
    return user.user.Name == request.snmp.user;
  });
  if (!listed) {
    return fields->FailAtValue("user", "no user " + Quoted(request.snmp.user) + " in \"users\"");
  }
  return true;
}

bool ReadPush(const Fields& row, WatchRequest& request) {
  // "port" belongs to the row and not to "push", so it is looked for there. The request keeps its
  // default port, which neither SameRequest nor DeviceText uses for a push.
  if (row.Has("port")) return row.FailAtKey("port", "\"port\" is not for a push row");
  const std::optional<Fields> fields = Fields::Of(row, "push", {"element"});
  return fields && fields->NeededText("element", request.element);
}

bool ReadRow(const YAML::Node& node, const std::vector<ListedUser>& users, ListSource& source,
             ListedRow& row) {
  const std::optional<Fields> fields = Fields::Of(
      node, "a row",
      {"name", "units", "device", "port", "interval_ms", "scale", "offset", "modbus", "snmp",
       "push"},
      source);
  if (!fields || !fields->Text("name", row.name) || !fields->Text("units", row.units) ||
      !fields->NeededText("device", row.request.host) ||
      !fields->Int("interval_ms", watch::kMinIntervalMs, watch::kMaxIntervalMs, row.interval_ms) ||
      !fields->Number("scale", row.scale) || !fields->Number("offset", row.offset)) {
    return false;
  }
  // The key is kept with the kind so that a second source can be compared with it by place.
  std::optional<std::pair<SourceKind, std::string_view>> kind;
  for (const auto& [each, key] : {std::pair{SourceKind::Modbus, std::string_view("modbus")},
                                  std::pair{SourceKind::Snmp, std::string_view("snmp")},
                                  std::pair{SourceKind::Push, std::string_view("push")}}) {
    if (!fields->Has(key)) continue;
    if (kind) {
      // The loop goes by its own order, not the list's, so the places decide which key is the
      // extra one. With snmp at 40 and modbus at 90, modbus was found first but is the one
      // reported.
      const std::string_view later =
          fields->KeyMark(key).pos > fields->KeyMark(kind->second).pos ? key : kind->second;
      return fields->FailAtKey(later, "a row has one of modbus, snmp or push, not two");
    }
    kind = {each, key};
  }
  if (!kind) return source.Fail(node.Mark(), "a row needs one of modbus, snmp or push");
  row.request.kind = kind->first;
  // A push leaves before the port is read: it has none, and its default of 0 lies outside the
  // range allowed below.
  if (kind->first == SourceKind::Push) return ReadPush(*fields, row.request);
  int port = DefaultPort(kind->first);
  if (!fields->Int("port", 1, kLargestPort, port)) return false;
  row.request.port = static_cast<std::uint16_t>(port);
  return kind->first == SourceKind::Modbus ? ReadModbus(*fields, row.request)
                                           : ReadSnmp(*fields, users, row.request);
}

}  // namespace

bool ReadRows(const Fields& list, const std::vector<ListedUser>& users,
              std::vector<ListedRow>& rows) {
  if (!list.Has("rows")) return true;
  const YAML::Node& node = list.Value("rows");
  if (!node.IsSequence()) return list.FailAtValue("rows", "\"rows\" must be a list");
  for (const YAML::Node& entry : node) {
    // A fresh row for each entry, so nothing carries over from the one before. On a problem, the
    // rows already read stay in the vector.
    ListedRow row;
    if (!ReadRow(entry, users, list.source(), row)) return false;
    rows.push_back(std::move(row));
  }
  return true;
}

// ReadName matches a list's "version" against these names, so they are input as well as output.
const char* VersionName(int version) {
  switch (version) {
    case 0:
      return "v1";
    case 1:
      return "v2c";
    case 3:
      return "v3";
    default:
      return "";
  }
}

// The port of a row that gives none; 0 means that the kind has no port.
int DefaultPort(watch::SourceKind kind) {
  switch (kind) {
    case SourceKind::Modbus:
      return 502;
    case SourceKind::Snmp:
      return 161;
    case SourceKind::Push:
      return 0;
  }
  return 0;
}

// Functions 1 and 2 read coils and discrete inputs, one bit each; 3 and 4, the others ReadModbus
// accepts, read 16-bit registers.
bool ReadsBits(int function) { return function == 1 || function == 2; }

}  // namespace komumikacna::watchlist
