/*
 * Reads the MIB paths of a watch list and, apart from that, tells which of them don't exist. A
 * missing path is only a warning, so ReadMibs never looks at the disk and the list still loads.
 */
#include "komumikacna/watchlist/listed_mibs.h"

#include <algorithm>
#include <filesystem>

namespace komumikacna::watchlist {

bool ReadMibs(const Fields& list, std::vector<std::string>& mibs) {
  if (!list.Has("mibs")) return true;
  const YAML::Node& node = list.Value("mibs");
  if (!node.IsSequence()) return list.FailAtValue("mibs", "\"mibs\" must be a list");
  for (const YAML::Node& entry : node) {
    ListSource& source = list.source();
    if (!entry.IsScalar()) return source.Fail(entry.Mark(), "a path of \"mibs\" must be a string");
    const std::string& path = entry.Scalar();
    if (path.empty()) return source.Fail(entry.Mark(), "a path of \"mibs\" is empty");
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
    // character without the cast.
    if (std::any_of(path.begin(), path.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      return source.Fail(entry.Mark(), "a path of \"mibs\" holds a control character");
    }
    // Compares the text as written: "a" and "./a" count as two paths.
    if (std::find(mibs.begin(), mibs.end(), path) != mibs.end()) {
      return source.Fail(entry.Mark(), "MIB path " + Quoted(path) + " is given twice");
    }
    mibs.push_back(path);
  }
  return true;
}

std::vector<std::string> MibWarnings(const std::vector<std::string>& mibs,
                                     std::string_view list_path) {
  std::vector<std::string> warnings;
  const ListSource source{std::string(list_path)};
  for (const std::string& named : mibs) {
    const std::string path = source.Beside(named);
    std::error_code error;
    // With the error code, exists doesn't throw; a path that can't be checked is reported like a
    // missing one.
    if (!std::filesystem::exists(path, error)) {
      warnings.push_back("MIB path " + Quoted(named) + " is not there (" + path + ")");
    }
  }
  return warnings;
}

}  // namespace komumikacna::watchlist
