// Some lines of a LineStore, in order: the log as "Only matching lines" shows it. Only the
// lines' numbers are held (and where each starts in the text shown), never their bytes, so
// a filter costs a few bytes a line whatever the lines hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "text/line_source.h"
#include "text/line_store.h"

namespace text {

class FilteredLines final : public LineSource {
 public:
  // `store` is read, never changed; it must outlive this. Lines added to it are shown only
  // once added here; a store replaced whole makes the lines held here meaningless: Clear().
  explicit FilteredLines(const LineStore& store) : store_(&store) {}

  // Shows the store's line `line` after those shown. A line at or before the last one shown,
  // or past the store's end, is not shown (the order stays the store's).
  void Add(std::size_t line);
  void Clear();
  // Lines shown (LineCount() is 1 for none: one empty line).
  std::size_t Shown() const { return lines_.size(); }
  // The first line shown that is the store's line `line` or after it; Shown() when none.
  std::size_t ShownLineFrom(std::size_t line) const;

  std::size_t LineCount() const override { return lines_.empty() ? 1 : lines_.size(); }
  Line LineAt(std::size_t line) const override;
  // For the empty line shown when there are none: the store's first line.
  std::size_t StoreLine(std::size_t line) const override;
  bool Empty() const override { return lines_.empty(); }
  std::size_t WidestColumns() const override { return widest_columns_; }
  std::uint64_t CharacterCount() const override;
  std::uint64_t LineStartCharacter(std::size_t line) const override;
  std::size_t LineAtCharacter(std::uint64_t offset) const override;
  // The lines with the break each had in the store (LF after a store's last line).
  bool WriteBytes(const Write& write) const override;

 private:
  const LineStore* store_;
  // Deques: growing them never copies them whole into new memory.
  std::deque<std::size_t> lines_;      // the store's lines shown
  std::deque<std::uint64_t> starts_;   // the character each starts at in the text shown
  std::uint64_t last_characters_ = 0;  // of the last line shown
  std::size_t widest_columns_ = 0;
};

}  // namespace text
