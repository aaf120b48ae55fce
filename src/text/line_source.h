// Lines as a view draws them: a LineStore (the whole log) and a filtered view of one
// (filtered_lines.h) both offer them, so a view shows either without knowing which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace text {

// One line's bytes, without its line break, and how they show (line_store.h has the rule).
struct Line {
  std::string_view bytes;
  bool utf8;  // false: Latin-1
};

// Always at least one line: no lines show as one empty line. Character offsets count the
// text as shown (UTF-16 units), its lines joined by one line break each.
class LineSource {
 public:
  virtual ~LineSource() = default;

  virtual std::size_t LineCount() const = 0;
  // An empty line for a line past the end.
  virtual Line LineAt(std::size_t line) const = 0;
  // The line of the store that a line shown here is.
  virtual std::size_t StoreLine(std::size_t line) const = 0;
  virtual bool Empty() const = 0;
  // Characters of the widest line, tabs expanded to the tab stops (tab_stops.h).
  virtual std::size_t WidestColumns() const = 0;
  virtual std::uint64_t CharacterCount() const = 0;
  // Where a line starts, and the line holding a character offset (the last line for offsets
  // at or past the end).
  virtual std::uint64_t LineStartCharacter(std::size_t line) const = 0;
  virtual std::size_t LineAtCharacter(std::uint64_t offset) const = 0;

  // Hands `write` the lines' bytes in order, each line break as held in the store; returns
  // false as soon as `write` does.
  using Write = std::function<bool(std::string_view piece)>;
  virtual bool WriteBytes(const Write& write) const = 0;

 protected:
  LineSource() = default;
  LineSource(const LineSource&) = default;
  LineSource& operator=(const LineSource&) = default;
};

}  // namespace text
