// The maps of a watch list as yaml-cpp gives them: which keys a map may have, each once, and
// their values checked for type and range, every problem placed at its node.
#pragma once

#include <yaml-cpp/yaml.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace komumikacna::watchlist {

// The list being read: its name in messages, its folder, and the first problem found.
class ListSource {
 public:
  explicit ListSource(std::string path);
  const std::string& path() const { return path_; }
  // A file the list names: relative to the list's folder unless absolute.
  std::string Beside(const std::string& named) const;
  // Keeps "PATH:LINE:COL: message" unless a problem came first; false, to be returned.
  bool Fail(const YAML::Mark& mark, std::string_view message);
  const std::string& problem() const { return problem_; }

  bool holds_secrets = false;  // a community or password stands in the list itself

 private:
  std::string path_;
  std::string problem_;
};

// "\"text\"", as names and values are quoted in messages.
std::string Quoted(std::string_view text);

class Fields {
 public:
  // The entries of `node`, or nothing when it is not a map or has a key outside `known` or
  // one twice. `what` names the map in messages: "a row", "\"modbus\"".
  static std::optional<Fields> Of(const YAML::Node& node, std::string_view what,
                                  std::initializer_list<std::string_view> known,
                                  ListSource& source);
  // The map that `key` of `parent` holds, named by its key in messages.
  static std::optional<Fields> Of(const Fields& parent, std::string_view key,
                                  std::initializer_list<std::string_view> known);

  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // Only for a key it has.
  const YAML::Node& Value(std::string_view key) const { return Find(key)->value; }
  YAML::Mark KeyMark(std::string_view key) const { return Find(key)->key.Mark(); }
  // The value's place, or its key's when the value is empty: yaml-cpp places an empty value
  // at whatever follows it.
  YAML::Mark ValueMark(std::string_view key) const;
  const YAML::Mark& mark() const { return mark_; }
  ListSource& source() const { return *source_; }

  // Each leaves `out` as it is when the key is absent and returns false when the value is
  // wrong (the problem kept in the source).
  bool Text(std::string_view key, std::string& out) const;
  // A text that must be given and not be empty.
  bool NeededText(std::string_view key, std::string& out) const;
  bool Int(std::string_view key, int min, int max, int& out) const;
  bool Number(std::string_view key, double& out) const;  // finite
  // False with "WHAT needs "KEY"" when the key is absent.
  bool Need(std::string_view key) const;
  // False with "give "A" or "B", not both" when both are there.
  bool NotBoth(std::string_view a, std::string_view b) const;

  bool FailAtKey(std::string_view key, std::string_view message) const {
    return source_->Fail(KeyMark(key), message);
  }
  bool FailAtValue(std::string_view key, std::string_view message) const {
    return source_->Fail(ValueMark(key), message);
  }

 private:
  struct Entry {
    std::string name;
    YAML::Node key;
    YAML::Node value;
  };
  Fields(std::string_view what, YAML::Mark mark, ListSource& source)
      : what_(what), mark_(mark), source_(&source) {}
  static std::optional<Fields> Of(const YAML::Node& node, const YAML::Mark& mark,
                                  std::string_view what,
                                  std::initializer_list<std::string_view> known,
                                  ListSource& source);
  const Entry* Find(std::string_view key) const;

  std::string what_;
  YAML::Mark mark_;
  ListSource* source_;
  std::vector<Entry> entries_;
};

}  // namespace komumikacna::watchlist
