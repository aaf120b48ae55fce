/*
 * Expands the given paths to files, reads just enough of each file to recognise the module it
 * begins with, and settles on one file per module name. ScanModules drives this: FilesOf lists the
 * files, ReadModuleHeader loads one into memory, and ParseModuleHeader picks name, stamp and
 * conventions out of a HeaderTokens stream. Tokens are views into the loaded text, so whatever
 * goes into the header is copied to strings first. A file that does not begin with a module is
 * passed by without a problem entry, while unusable paths and losing copies are reported.
 */
#include "snmp/mib_loader/module_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>

namespace snmp::mib {
namespace {

namespace fs = std::filesystem;

// The module header's tokens: comments skipped, a quoted string is one token.
class HeaderTokens {
 public:
  explicit HeaderTokens(std::string_view text) : text_(text) {}

  // False at the end of the text.
  bool Next(std::string_view& token) {
    SkipSpaceAndComments();
    if (at_ >= text_.size()) return false;
    const std::size_t start = at_;
    if (text_[at_] == '"') {
      const std::size_t close = text_.find('"', at_ + 1);
      // A string that is never closed takes the rest of the text, which keeps at_ within bounds
      // and makes the following Next return false.
      at_ = close == std::string_view::npos ? text_.size() : close + 1;
    } else {
      while (at_ < text_.size() && !IsSpace(text_[at_]) && !StartsComment(at_)) ++at_;
    }
    // A quoted token keeps its quotes; NormalizedStamp and the DISPLAY-HINT branch cut them off.
    token = text_.substr(start, at_ - start);
    return true;
  }

  int Line() const { return line_; }

 private:
  // ASN.1's white space, without the locale's classification (a call per character).
  static bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  }
  bool StartsComment(std::size_t at) const {
    return at + 1 < text_.size() && text_[at] == '-' && text_[at + 1] == '-';
  }
  void SkipSpaceAndComments() {
    while (at_ < text_.size()) {
      if (text_[at_] == '\n') {
        ++line_;
        ++at_;
      } else if (IsSpace(text_[at_])) {
        ++at_;
      } else if (StartsComment(at_)) {
        // A comment runs to the end of its line or to the next "--".
        at_ += 2;
        while (at_ < text_.size() && text_[at_] != '\n' && !StartsComment(at_)) ++at_;
        // The inner loop stops at a closing "--", stepped over here, or at the newline, which is
        // left for the outer loop so that the line is counted.
        if (StartsComment(at_)) at_ += 2;
      } else {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
};

bool IsModuleName(std::string_view token) {
  return !token.empty() && std::isupper(static_cast<unsigned char>(token[0])) != 0 &&
         std::all_of(token.begin(), token.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
         });
}

// "YYMMDDHHMMZ" (years 19YY) or "YYYYMMDDHHMMZ" as YYYYMMDDHHMM; empty when malformed.
std::string NormalizedStamp(std::string_view quoted) {
  if (quoted.size() < 2) return {};
  std::string_view stamp = quoted.substr(1, quoted.size() - 2);
  if (stamp.ends_with('Z') || stamp.ends_with('z')) stamp.remove_suffix(1);
  if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  // "9502170000Z" arrives here as ten digits and becomes 199502170000. Both forms end up twelve
  // digits long, so comparing them as text compares them as dates.
  if (stamp.size() == 10) return "19" + std::string(stamp);
  if (stamp.size() == 12) return std::string(stamp);
  return {};
}

std::vector<std::string> FilesOf(const std::string& path, std::vector<LoadProblem>& problems) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) return {path};
  if (!fs::is_directory(path, error)) {
    problems.push_back({path, 0, "Not a MIB folder or file"});
    return {};
  }
  std::vector<std::string> files;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Hidden files and editors' backups are not modules.
    if (name.starts_with('.') || name.ends_with('~')) continue;
    if (it->is_regular_file(error)) files.push_back(it->path().string());
  }
  if (error) problems.push_back({path, 0, "Cannot read the folder: " + error.message()});
  // A directory is iterated in no specified order; sorting makes "found first" give the same
  // winner on every run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

bool ReadModuleHeader(const std::string& path, ModuleFile& header) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  // The stream was opened at its end, so tellg is the size; a failure gives -1, which the max
  // turns into an empty text.
  std::string text(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseModuleHeader(text, path, header);
}

bool ParseModuleHeader(std::string_view text, const std::string& path, ModuleFile& header) {
  HeaderTokens tokens(text);
  std::string_view name;
  std::string_view token;
  if (!tokens.Next(name) || !IsModuleName(name)) return false;
  // Taken before the next token is read, since Next moves the count past the newlines it skips.
  const int line = tokens.Line();
  if (!tokens.Next(token) || token != "DEFINITIONS") return false;
  // Assigned only once both leading tokens fit, so a false return leaves the caller's header as it
  // was.
  header = {std::string(name), path, line, {}, {}};
  // The MODULE-IDENTITY's LAST-UPDATED (the first), and each `Name ::= TEXTUAL-CONVENTION`.
  std::string_view before_last;
  std::string_view last;
  bool in_convention = false;
  // The first END token stops the scan, so a module further down the same file is not seen.
  while (tokens.Next(token) && token != "END") {
    if (token == "LAST-UPDATED" && header.last_updated.empty() && tokens.Next(token)) {
      header.last_updated = NormalizedStamp(token);
    } else if (token == "TEXTUAL-CONVENTION" && last == "::=") {
      // For `DisplayString ::= TEXTUAL-CONVENTION`, last is "::=" and before_last is the name. The
      // word in an IMPORTS list does not follow "::=" and is ignored.
      header.conventions.push_back({std::string(before_last), {}, {}});
      in_convention = true;
    } else if (token == "DISPLAY-HINT" && in_convention && tokens.Next(token)) {
      header.conventions.back().hint = std::string(token.substr(1, token.size() - 2));
    } else if (token == "SYNTAX" && in_convention && tokens.Next(token)) {
      // `INTEGER{up(1)}` is one token and is cut to INTEGER; `OCTET STRING` gives just OCTET.
      // Clearing the flag afterwards keeps the SYNTAX of later objects from being taken for this
      // convention's.
      header.conventions.back().syntax = std::string(token.substr(0, token.find_first_of("({")));
      in_convention = false;
    }
    before_last = last;
    last = token;
  }
  return true;
}

ModuleScan ScanModules(const std::vector<std::string>& paths) {
  ModuleScan scan;
  std::map<std::string, std::size_t> chosen_by_name;
  std::vector<ModuleFile> passed_over;
  for (const std::string& path : paths) {
    for (const std::string& file : FilesOf(path, scan.problems)) {
      ModuleFile header;
      if (!ReadModuleHeader(file, header)) continue;
      // The value offered is the index the header gets if it is pushed next, so the map and
      // `chosen` stay in step.
      const auto [it, added] = chosen_by_name.try_emplace(header.name, scan.chosen.size());
      if (added) {
        scan.chosen.push_back(std::move(header));
        continue;
      }
      ModuleFile& current = scan.chosen[it->second];
      if (current.path == header.path) continue;  // the same file named twice
      // An empty stamp sorts before any other, and the strict comparison leaves a tie with the
      // earlier file. Swapping in place keeps the index in the map valid and leaves the loser in
      // `header`.
      if (header.last_updated > current.last_updated) std::swap(current, header);
      passed_over.push_back(std::move(header));
    }
  }
  // Reported only after every path is scanned, because a later copy may still replace the current
  // choice and the message names the final winner.
  for (const ModuleFile& copy : passed_over) {
    const ModuleFile& winner = scan.chosen[chosen_by_name[copy.name]];
    scan.problems.push_back({copy.path, copy.line,
                             "Module " + copy.name + " is also in " + winner.path + " (line " +
                                 std::to_string(winner.line) + "), which is " +
                                 (winner.last_updated > copy.last_updated ? "newer" : "found first") +
                                 " and is used"});
  }
  return scan;
}

}  // namespace snmp::mib
