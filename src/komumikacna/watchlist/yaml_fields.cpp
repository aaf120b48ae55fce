/*
 * Checks the maps of a YAML list against the keys they may have and converts their values.
 * Fields::Of validates a map and copies its entries; the getters then look keys up in that copy.
 * Problems go through ListSource::Fail, which keeps the first one and returns false, so that a
 * caller can return its result directly. A Fields holds a pointer to its ListSource, which must
 * therefore outlive it.
 */
#include "komumikacna/watchlist/yaml_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace komumikacna::watchlist {

ListSource::ListSource(std::string path) : path_(std::move(path)) {}

// For a list "/etc/site.yaml", "keys/pw" gives "/etc/keys/pw". A list named without a folder has
// an empty parent, so the result is relative to the working directory. The path is only joined,
// not looked up on disk.
std::string ListSource::Beside(const std::string& named) const {
  const std::filesystem::path file(named);
  if (file.is_absolute()) return named;
  return (std::filesystem::path(path_).parent_path() / file).string();
}

bool ListSource::Fail(const YAML::Mark& mark, std::string_view message) {
  if (problem_.empty()) {
    // A problem without a place (yaml-cpp's null mark) is put at the start.
    const int line = mark.is_null() ? 1 : mark.line + 1;
    const int column = mark.is_null() ? 1 : mark.column + 1;
    problem_ = path_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
               std::string(message);
  }
  return false;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::optional<Fields> Fields::Of(const YAML::Node& node, std::string_view what,
                                 std::initializer_list<std::string_view> known,
                                 ListSource& source) {
  return Of(node, node.Mark(), what, known, source);
}

// The parent must have `key`: both Value and ValueMark use the found entry without a null check.
std::optional<Fields> Fields::Of(const Fields& parent, std::string_view key,
                                 std::initializer_list<std::string_view> known) {
  return Of(parent.Value(key), parent.ValueMark(key), Quoted(key), known, *parent.source_);
}

std::optional<Fields> Fields::Of(const YAML::Node& node, const YAML::Mark& mark,
                                 std::string_view what,
                                 std::initializer_list<std::string_view> known,
                                 ListSource& source) {
  // A key with nothing after it holds a null node, which is not a map, so a bare "modbus:" is
  // refused here.
  if (!node.IsMap()) {
    source.Fail(mark, std::string(what) + " must be a map");
    return std::nullopt;
  }
  Fields fields(what, node.Mark(), source);
  for (const auto& entry : node) {
    const YAML::Node& key = entry.first;
    // A key that is itself a list or map has no text to show and appears as "?" in the message.
    if (!key.IsScalar() || std::find(known.begin(), known.end(), key.Scalar()) == known.end()) {
      source.Fail(key.Mark(), "unknown key " + Quoted(key.IsScalar() ? key.Scalar() : "?"));
      return std::nullopt;
    }
    // Iterating a yaml-cpp map yields a repeated key again, so looking among the entries kept so
    // far finds the second one, and the problem is placed there.
    if (fields.Has(key.Scalar())) {
      source.Fail(key.Mark(), "key " + Quoted(key.Scalar()) + " is given twice");
      return std::nullopt;
    }
    fields.entries_.push_back({key.Scalar(), key, entry.second});
  }
  return fields;
}

// Null for an absent key. A linear search is enough, as a map holds no more entries than it has
// known keys.
const Fields::Entry* Fields::Find(std::string_view key) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [key](const Entry& entry) { return entry.name == key; });
  return found == entries_.end() ? nullptr : &*found;
}

YAML::Mark Fields::ValueMark(std::string_view key) const {
  const Entry* entry = Find(key);
  return entry->value.IsNull() ? entry->key.Mark() : entry->value.Mark();
}

// Any scalar counts as text, so 123 is read as "123". A key with no value is null and refused,
// while "" is accepted as an empty text.
bool Fields::Text(std::string_view key, std::string& out) const {
  const Entry* entry = Find(key);
  if (entry == nullptr) return true;
  if (!entry->value.IsScalar()) return FailAtValue(key, Quoted(key) + " must be a string");
  // A control character (a tab, a CR) would not survive being written back, nor show.
  const std::string& text = entry->value.Scalar();
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter would be negative
  // and pass for control characters.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return FailAtValue(key, Quoted(key) + " holds a control character");
  }
  out = text;
  return true;
}

bool Fields::NeededText(std::string_view key, std::string& out) const {
  // Need comes first because Text accepts an absent key, and because FailAtValue below may be used
  // only for a key that is there.
  if (!Need(key) || !Text(key, out)) return false;
  if (out.empty()) return FailAtValue(key, Quoted(key) + " is empty");
  return true;
}

bool Fields::Int(std::string_view key, int min, int max, int& out) const {
  const Entry* entry = Find(key);
  if (entry == nullptr) return true;
  // Decimal only: yaml-cpp's own conversion would read "010" as octal.
  const std::string text = entry->value.IsScalar() ? entry->value.Scalar() : std::string();
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12a" and "1.5" fail, as does "+5"; "010" reads as 10. A
  // value that is not a scalar became an empty text and fails too. Comparing as long long refuses
  // 5000000000 before the cast to int could cut it.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
      value > max) {
    return FailAtValue(key, Quoted(key) + " must be a whole number from " + std::to_string(min) +
                                " to " + std::to_string(max));
  }
  out = static_cast<int>(value);
  return true;
}

bool Fields::Number(std::string_view key, double& out) const {
  const Entry* entry = Find(key);
  if (entry == nullptr) return true;
  const std::string text = entry->value.IsScalar() ? entry->value.Scalar() : std::string();
  // A leading "+" is plain YAML for a positive number; from_chars takes only "-".
  const std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  // The size test comes first, so a lone "+" fails before text[1] is read. Without the test for
  // "-", "+-5" would pass as -5, since parsing starts after the "+". from_chars accepts "inf" and
  // "nan", which isfinite turns away.
  if (text.size() == start || (start == 1 && text[1] == '-') || error != std::errc() ||
      end != text.data() + text.size() || !std::isfinite(value)) {
    return FailAtValue(key, Quoted(key) + " must be a number");
  }
  out = value;
  return true;
}

bool Fields::Need(std::string_view key) const {
  if (Has(key)) return true;
  // A missing key has no place of its own, so the problem is put at the map's start.
  return source_->Fail(mark_, what_ + " needs " + Quoted(key));
}

// True when neither key is given; a caller that needs one of them must check that separately. The
// problem is placed at whichever key comes later in the file.
bool Fields::NotBoth(std::string_view a, std::string_view b) const {
  if (!Has(a) || !Has(b)) return true;
  const std::string_view second = KeyMark(a).pos > KeyMark(b).pos ? a : b;
  return FailAtKey(second, "give " + Quoted(a) + " or " + Quoted(b) + ", not both");
}

}  // namespace komumikacna::watchlist
