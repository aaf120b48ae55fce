/*
 * Turns the text of a watch list into a WatchList or one problem, and compares and warns about
 * lists already read. LoadWatchList and ParseWatchList both end in Read, which checks the bytes,
 * then the number of YAML documents, then each section. A ListSource passes through all these
 * steps, collecting the problem and whether secrets stand in the list itself. Only a list loaded
 * from a file has its permissions checked, and that comes last, once the sections have shown
 * whether it holds secrets. ListWarnings covers what does not stop a list from loading, such as a
 * missing password.
 */
#include "komumikacna/watchlist/watch_list.h"

#include <algorithm>
#include <sstream>
#include <optional>
#include <tuple>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include "komumikacna/watch/watch_row.h"
#include "komumikacna/watchlist/listed_mibs.h"
#include "komumikacna/watchlist/listed_outlets.h"
#include "komumikacna/watchlist/listed_row.h"
#include "komumikacna/watchlist/listed_user.h"
#include "komumikacna/watchlist/secrets_file.h"
#include "komumikacna/watchlist/yaml_fields.h"
#include "text/utf8.h"

namespace komumikacna::watchlist {
namespace {

// 4 << 20 is 4194304 bytes; ReadTextFile refuses a longer file.
constexpr std::size_t kLargestList = 4 << 20;  // far beyond a list written by hand

// Where the second YAML document of `text` starts, if it has one. Counted by events, two at
// most: yaml-cpp 0.7's LoadAll makes empty documents without end from some malformed texts
// (one that starts with ",").
class DocumentStarts final : public YAML::EventHandler {
 public:
  // One mark for each document begun. The other events are overridden with empty bodies because
  // only the starts matter here.
  std::vector<YAML::Mark> marks;
  void OnDocumentStart(const YAML::Mark& mark) override { marks.push_back(mark); }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

std::optional<YAML::Mark> SecondDocument(std::string_view text) {
  std::istringstream in{std::string(text)};
  YAML::Parser parser(in);
  DocumentStarts starts;
  // The work is all in the condition: each call parses one document and reports its start to
  // `starts`. Malformed text throws from here, so the caller must be ready for a YAML::Exception.
  for (int documents = 0; documents < 2 && parser.HandleNextDocument(starts); ++documents) {
  }
  if (starts.marks.size() < 2) return std::nullopt;
  return starts.marks[1];
}

// The offset of the first byte that YAML does not take as printable text, if any: a byte
// outside valid UTF-8, or a control character other than tab and line breaks. yaml-cpp reads
// such a byte as something else, which could not be written back as it was.
std::optional<std::size_t> FirstUnprintable(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control character
    // without this cast.
    const auto byte = static_cast<unsigned char>(text[at]);
    const bool control = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') ||
                         byte == 0x7F;
    const std::size_t length = text::Utf8SequenceLength(text, at);
    // A length of 0 marks a broken sequence; returning here also keeps the loop from standing
    // still on it.
    if (control || length == 0) return at;
    at += length;
  }
  return std::nullopt;
}

// The line and column of an offset, as yaml-cpp's marks count them (from 0).
YAML::Mark MarkAt(std::string_view text, std::size_t offset) {
  YAML::Mark mark = YAML::Mark::null_mark();
  mark.pos = static_cast<int>(offset);
  mark.line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  mark.column = static_cast<int>(line_start == std::string_view::npos || offset == 0
                                     ? offset
                                     : offset - line_start - 1);
  return mark;
}

bool ReadPort(const Fields& receivers, std::string_view key, std::optional<int>& port) {
  if (!receivers.Has(key)) return true;
  const std::optional<Fields> fields = Fields::Of(receivers, key, {"port"});
  // `port` is set only after the number has passed its range check; without the section it stays
  // empty and the read still succeeds.
  int value = 0;
  if (!fields || !fields->Need("port") || !fields->Int("port", 1, 65535, value)) return false;
  port = value;
  return true;
}

bool ReadReceivers(const Fields& list, Receivers& receivers) {
  if (!list.Has("receivers")) return true;
  const std::optional<Fields> fields = Fields::Of(list, "receivers", {"traps", "pushes"});
  return fields && ReadPort(*fields, "traps", receivers.trap_port) &&
         ReadPort(*fields, "pushes", receivers.push_port);
}

// The list in `text`; `own_mode`, when known, is refused for a list holding secrets.
LoadResult Read(std::string_view text, const std::string& path, std::optional<unsigned> own_mode) {
  ListSource source(path);
  if (const std::optional<std::size_t> at = FirstUnprintable(text)) {
    // FirstUnprintable stops at an ASCII byte only when it is a control character, so a byte from
    // 0x80 up means a broken UTF-8 sequence.
    source.Fail(MarkAt(text, *at), static_cast<unsigned char>(text[*at]) < 0x80
                                       ? "the list holds a control character"
                                       : "the list is not UTF-8 text");
    return {std::nullopt, source.problem()};
  }
  YAML::Node root;
  try {
    // YAML::Load takes only the first document, so without this check the rest of the text would
    // be dropped without a word. It stays inside the try because this pass is the first to meet
    // malformed YAML.
    if (const std::optional<YAML::Mark> second = SecondDocument(text)) {
      source.Fail(*second, "a watch list is one YAML document");
      return {std::nullopt, source.problem()};
    }
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& error) {
    source.Fail(error.mark, error.msg);
    return {std::nullopt, source.problem()};
  }
  WatchList list;
  std::optional<Fields> fields;
  if (root.IsMap()) {
    fields = Fields::Of(root, "a watch list", {"users", "mibs", "rows", "receivers", "outlets"},
                        source);
  } else {
    source.Fail(root.Mark(), "a watch list is a map of users, rows, receivers and outlets");
  }
  // The order matters: ReadRows checks the user names of SNMPv3 rows against `list.users`, so the
  // users must be read first. The chain stops at the first failure, whose problem `source` then
  // holds.
  if (!fields || !ReadUsers(*fields, list.users) || !ReadRows(*fields, list.users, list.rows) ||
      !ReadReceivers(*fields, list.receivers) || !ReadOutlets(*fields, list.outlets) ||
      !ReadMibs(*fields, list.mibs)) {
    return {std::nullopt, source.problem()};
  }
  // This must follow the sections, since `holds_secrets` is set while they are read. A list that
  // only names secrets files may be readable by others. ParseWatchList passes no mode and so skips
  // this check.
  if (own_mode && source.holds_secrets) {
    if (std::string problem = TooOpenProblem(path, *own_mode); !problem.empty()) {
      return {std::nullopt, problem};
    }
  }
  return {std::move(list), {}};
}

// The fields of a request, all of them, to compare.
auto Tied(const watch::WatchRequest& r) {
  // The tuple holds references into `r`, so it must not outlive the request. A field left out here
  // would make requests that differ in it compare as equal.
  return std::tie(r.kind, r.host, r.port, r.function, r.register_address, r.length, r.format,
                  r.order, r.oid, r.snmp.version, r.snmp.community, r.snmp.user, r.element);
}

}  // namespace

bool operator==(const ListedRow& a, const ListedRow& b) {
  return a.name == b.name && a.units == b.units && Tied(a.request) == Tied(b.request) &&
         a.interval_ms == b.interval_ms && a.scale == b.scale && a.offset == b.offset;
}

LoadResult LoadWatchList(const std::string& path) {
  std::string error;
  const std::optional<FileText> file = ReadTextFile(path, kLargestList, error);
  if (!file) return {std::nullopt, error};
  // The mode comes from the same open file as the text, so the permission check applies to what
  // was actually read.
  return Read(file->text, path, file->mode);
}

LoadResult ParseWatchList(std::string_view text, const std::string& path) {
  return Read(text, path, std::nullopt);
}

std::vector<std::string> ListWarnings(const WatchList& list, std::string_view list_path) {
  std::vector<std::string> warnings;
  for (const ListedRow& row : list.rows) {
    // Only version 3 rows name a user; rows of other kinds or versions have nothing to look up.
    if (row.request.kind != watch::SourceKind::Snmp || row.request.snmp.version != 3) continue;
    const auto user = std::find_if(list.users.begin(), list.users.end(), [&](const ListedUser& u) {
      return u.user.Name == row.request.snmp.user;
    });
    // A row without a name of its own is shown under its default name, so that the warning can
    // still be matched to a row.
    const std::string name = row.name.empty() ? watch::DefaultName(row.request) : row.name;
    const std::string prefix =
        "row " + Quoted(name) + ": SNMPv3 user " + Quoted(row.request.snmp.user);
    if (user == list.users.end()) {
      warnings.push_back(prefix + " is not in the list");
    } else if (!user->passwords_in_reach) {
      // The user names a protocol whose password the list does not give. ReadUser accepts that so
      // a list saved without its secrets still loads, and each row using such a user gets its own
      // warning.
      warnings.push_back(prefix + " has no password here");
    }
  }
  const std::vector<std::string> outlets = OutletWarnings(list.outlets);
  warnings.insert(warnings.end(), outlets.begin(), outlets.end());
  // MibWarnings needs the list's path, so a caller that passes an empty one gets only the row and
  // outlet warnings.
  if (!list_path.empty()) {
    const std::vector<std::string> mibs = MibWarnings(list.mibs, list_path);
    warnings.insert(warnings.end(), mibs.begin(), mibs.end());
  }
  return warnings;
}

}  // namespace komumikacna::watchlist
