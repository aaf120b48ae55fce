// Finding a text in a log's lines as they are shown: UTF-8 lines as UTF-8, the others as
// Latin-1 (the line store's rule). A match never spans a line break.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/line_store.h"

namespace text {

// One match in a line: its first byte and its length in bytes.
struct LineMatch {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// What to look for: a text as typed (UTF-8), matched with or without letter case. Without,
// ASCII letters and the letters of Latin-1, Latin Extended-A, Greek and Cyrillic match their
// other case.
class LineMatcher {
 public:
  LineMatcher() = default;
  LineMatcher(std::string_view typed, bool match_case);

  bool Empty() const { return needle_.empty(); }
  bool MatchCase() const { return match_case_; }
  const std::string& Typed() const { return needle_; }

  // The matches in one line, in order, none overlapping the one before.
  std::vector<LineMatch> FindInLine(const LineStore::Line& line) const;

  // Every line from `first` on that holds a match, in order: `found(line, matches)`. `go_on`
  // is asked about every MiB with the bytes looked through so far; when it says no, the search
  // stops and this returns false.
  bool FindLines(const LineStore& store, std::size_t first,
                 const std::function<void(std::size_t line, std::size_t matches)>& found,
                 const std::function<bool(std::size_t bytes_done)>& go_on) const;

 private:
  // An ASCII text reads the same in both encodings: the bytes are searched, a chunk at once.
  bool FindLinesByBytes(const LineStore& store, std::size_t first,
                        const std::function<void(std::size_t, std::size_t)>& found,
                        const std::function<bool(std::size_t)>& go_on) const;
  // The first match in `bytes` at or after `from`, or npos.
  std::size_t FindBytes(std::string_view bytes, std::size_t from) const;

  std::string needle_;
  std::u32string folded_;  // the needle's characters, folded unless the case must match
  bool match_case_ = true;
  bool ascii_ = true;
};

// Where a byte of a line is in the line as shown, in UTF-16 units.
int ShownIndex(const LineStore::Line& line, std::size_t byte_offset);

}  // namespace text
