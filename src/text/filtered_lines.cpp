/*
 * Maps lines and character offsets of a filtered text to the lines of its store. Add fills two
 * parallel deques, store line numbers and character starts, both strictly ascending, which is what
 * lets the lookups use binary search. The text itself is fetched from the store on each call.
 */
#include "text/filtered_lines.h"

#include <algorithm>
#include <iterator>

namespace text {

void FilteredLines::Add(std::size_t line) {
  if (line >= store_->LineCount() || (!lines_.empty() && line <= lines_.back())) return;
  const LineStore::LineSize size = store_->SizeOf(line);
  // The 1 is the line break: lines of 5 and 3 characters start at 0 and 6. This must run before
  // `lines_` and `last_characters_` are updated, as it needs the previous line's values.
  starts_.push_back(lines_.empty() ? 0 : starts_.back() + last_characters_ + 1);
  lines_.push_back(line);
  last_characters_ = size.characters;
  widest_columns_ = std::max(widest_columns_, size.columns);
}

void FilteredLines::Clear() {
  lines_.clear();
  starts_.clear();
  last_characters_ = 0;
  widest_columns_ = 0;
}

std::size_t FilteredLines::ShownLineFrom(std::size_t line) const {
  return static_cast<std::size_t>(std::lower_bound(lines_.begin(), lines_.end(), line) -
                                  lines_.begin());
}

Line FilteredLines::LineAt(std::size_t line) const {
  if (line >= lines_.size()) return {std::string_view(), true};
  return store_->LineAt(lines_[line]);
}

std::size_t FilteredLines::StoreLine(std::size_t line) const {
  if (lines_.empty()) return 0;
  return lines_[std::min(line, lines_.size() - 1)];
}

std::uint64_t FilteredLines::CharacterCount() const {
  return lines_.empty() ? 0 : starts_.back() + last_characters_;
}

std::uint64_t FilteredLines::LineStartCharacter(std::size_t line) const {
  if (lines_.empty()) return 0;
  return starts_[std::min(line, starts_.size() - 1)];
}

std::size_t FilteredLines::LineAtCharacter(std::uint64_t offset) const {
  if (lines_.empty()) return 0;
  // The line wanted is the one before the first start beyond `offset`. The first start is 0, so
  // there is one; an offset past the end gives the last line.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return static_cast<std::size_t>(std::distance(starts_.begin(), after)) - 1;
}

bool FilteredLines::WriteBytes(const Write& write) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) {
      const std::string_view line_break = store_->BreakAfter(lines_[i - 1]);
      if (!write(line_break.empty() ? std::string_view("\n") : line_break)) return false;
    }
    if (!write(store_->LineAt(lines_[i]).bytes)) return false;
  }
  return true;
}

}  // namespace text
