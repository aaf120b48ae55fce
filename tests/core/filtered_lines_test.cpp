// The filter's lines over a log that grows and is replaced: which lines show, where each comes
// from in the store, and that they read exactly as a store holding only those lines would.
#include "text/filtered_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using text::FilteredLines;
using text::LineStore;

namespace {

// Adds to `filter` the store's lines from `first` on that hold `needle`, as the find does.
void AddMatching(FilteredLines& filter, const LineStore& store, std::size_t first,
                 std::string_view needle) {
  for (std::size_t line = first; line < store.LineCount(); ++line) {
    if (store.LineAt(line).bytes.find(needle) != std::string_view::npos) filter.Add(line);
  }
}

std::string Written(const text::LineSource& source) {
  std::string bytes;
  source.WriteBytes([&bytes](std::string_view piece) {
    bytes += piece;
    return true;
  });
  return bytes;
}

// Reads as a store of the same lines would, line by line and character by character.
void ExpectReadsAsStore(const FilteredLines& filter, const std::string& bytes) {
  const LineStore same(bytes);
  ASSERT_EQ(filter.LineCount(), same.LineCount());
  EXPECT_EQ(filter.Empty(), same.Empty());
  EXPECT_EQ(filter.CharacterCount(), same.CharacterCount());
  EXPECT_EQ(filter.WidestColumns(), same.WidestColumns());
  for (std::size_t line = 0; line < same.LineCount(); ++line) {
    EXPECT_EQ(filter.LineAt(line).bytes, same.LineAt(line).bytes) << line;
    EXPECT_EQ(filter.LineAt(line).utf8, same.LineAt(line).utf8) << line;
    EXPECT_EQ(filter.LineStartCharacter(line), same.LineStartCharacter(line)) << line;
  }
  for (std::uint64_t offset = 0; offset <= same.CharacterCount() + 1; ++offset) {
    EXPECT_EQ(filter.LineAtCharacter(offset), same.LineAtCharacter(offset)) << offset;
  }
}

struct Step {
  bool replace;  // else appended
  std::string bytes;
  std::vector<std::size_t> store_lines;  // the store's lines shown
  std::string written;                   // the lines shown with their breaks
};

}  // namespace

TEST(FilteredLines, FollowsAGrowingAndReplacedStore) {
  const std::vector<Step> steps = {
      {false, "", {}, ""},             // nothing yet: one empty line
      {false, "b0", {}, ""},           // a first line, not matching
      {false, "a1\tx", {1}, "a1\tx"},  // matching, with a tab
      {false, "b2", {1}, "a1\tx"},     // not matching
      {false,
       "a3 caf\xC3\xA9\r\nb4\ra5 \xE9",
       {1, 3, 5},  // UTF-8 and Latin-1, mixed breaks
       "a1\tx\na3 caf\xC3\xA9\r\na5 \xE9"},
      {true, "a0\r\nb1\r\na2", {0, 2}, "a0\r\na2"},  // the whole text replaced
      {true, "", {}, ""},                            // and emptied
      {false, "a0", {0}, "a0"},                      // its empty line replaced
  };
  LineStore store;
  FilteredLines filter(store);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    std::size_t first = 0;
    if (step.replace) {
      store.Replace(step.bytes);
      filter.Clear();
    } else {
      // New lines start after the old last one, or replace an empty store's one line.
      first = store.Empty() ? 0 : store.LineCount();
      store.Append(step.bytes);
    }
    AddMatching(filter, store, first, "a");
    ASSERT_EQ(filter.Shown(), step.store_lines.size());
    for (std::size_t shown = 0; shown < step.store_lines.size(); ++shown) {
      EXPECT_EQ(filter.StoreLine(shown), step.store_lines[shown]);
      EXPECT_EQ(filter.ShownLineFrom(step.store_lines[shown]), shown);
    }
    EXPECT_EQ(Written(filter), step.written);
    ExpectReadsAsStore(filter, step.written);
  }
}

TEST(FilteredLines, KeepsTheStoresOrderAndOnlyItsLines) {
  LineStore store("a\nb\nc\nd");
  FilteredLines filter(store);
  filter.Add(1);
  filter.Add(1);  // already shown
  filter.Add(0);  // before the last shown
  filter.Add(4);  // past the end
  filter.Add(3);
  ASSERT_EQ(filter.Shown(), 2u);
  EXPECT_EQ(filter.StoreLine(0), 1u);
  EXPECT_EQ(filter.StoreLine(1), 3u);
  EXPECT_EQ(filter.StoreLine(7), 3u);  // past the end: the last line shown
  EXPECT_EQ(filter.ShownLineFrom(0), 0u);
  EXPECT_EQ(filter.ShownLineFrom(2), 1u);
  EXPECT_EQ(filter.ShownLineFrom(4), 2u);  // none at or after it
  EXPECT_EQ(filter.LineAt(2).bytes, "");
  filter.Clear();
  EXPECT_TRUE(filter.Empty());
  EXPECT_EQ(filter.StoreLine(0), 0u);  // the one empty line stands for the store's start
  EXPECT_EQ(filter.ShownLineFrom(2), 0u);
}
