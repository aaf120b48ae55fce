/*
 * Checks text search over stored lines in two ways, through the matcher's result for a single line
 * and through its search of a whole store, and requires the same lines with the same number of
 * hits from both. A table of small texts settles what counts as a match with regard to case,
 * encoding, line breaks and overlap. A last test uses a large store to check the starting line and
 * the early stop.
 */
#include "text/line_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using text::LineMatcher;
using text::LineStore;

namespace {

// Every match of a store, as (line, index shown, length in bytes), line by line and by the
// whole-store search, which must agree.
std::vector<std::string> Matches(const LineStore& store, const LineMatcher& matcher) {
  std::vector<std::string> all;
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (std::size_t line = 0; line < store.LineCount(); ++line) {
    const LineStore::Line bytes = store.LineAt(line);
    const auto matches = matcher.FindInLine(bytes);
    for (const text::LineMatch& m : matches) {
      all.push_back(std::to_string(line) + ":" + std::to_string(text::ShownIndex(bytes, m.offset)) +
                    "+" + std::to_string(m.length));
    }
    // A line without a match is left out, because the whole-store search is expected to report
    // matching lines only; an entry with a count of 0 would break the comparison below.
    if (!matches.empty()) lines.emplace_back(line, matches.size());
  }
  std::vector<std::pair<std::size_t, std::size_t>> found;
  // The last callback decides whether the search goes on. It agrees each time here, so the search
  // has to reach the end and return true.
  EXPECT_TRUE(matcher.FindLines(
      store, 0, [&](std::size_t line, std::size_t count) { found.emplace_back(line, count); },
      [](std::size_t) { return true; }));
  EXPECT_EQ(found, lines) << "the whole-store search finds the lines the line search finds";
  return all;
}

struct FindCase {
  const char* name;
  std::string text;
  std::string typed;  // UTF-8, as typed
  bool match_case;
  // Each reads line:index+length. The index counts UTF-16 units and the length counts stored
  // bytes, so a four-byte character followed by a space puts the next match at index 3.
  std::vector<std::string> matches;
};

class Find : public testing::TestWithParam<FindCase> {};

TEST_P(Find, MatchesTheLinesAsShown) {
  const FindCase& c = GetParam();
  EXPECT_EQ(Matches(LineStore(c.text), LineMatcher(c.typed, c.match_case)), c.matches);
}

// 0xFF never occurs in valid UTF-8, so one such byte makes its whole line Latin-1. There C3 A9 is
// two characters, and a typed "é" has to match the single byte E9 instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, Find,
    testing::Values(
        FindCase{"CaseOn", "Trap from 10.0.0.1\r\ntrap TRAP", "Trap", true, {"0:0+4"}},
        FindCase{"CaseOff",
                 "Trap from 10.0.0.1\r\ntrap TRAP",
                 "tRAP",
                 false,
                 {"0:0+4", "1:0+4", "1:5+4"}},
        FindCase{"NoMatch", "abc\ndef", "xyz", false, {}},
        FindCase{"NeverAcrossABreak", "ab\ncd", "bc", false, {}},
        FindCase{"TypedBreakMatchesNothing", "ab\ncd", "b\nc", false, {}},
        FindCase{"NotOverlapping", "aaaa", "aa", true, {"0:0+2", "0:2+2"}},
        // "é" is two bytes in a UTF-8 line and one in a Latin-1 line; shown alike.
        FindCase{"Utf8Line", "caf\xC3\xA9 ok", "\xC3\xA9 ok", true, {"0:3+5"}},
        FindCase{"Latin1Line", "caf\xE9 \xFF", "\xC3\xA9", true, {"0:3+1"}},
        FindCase{"Latin1LineWithoutCase", "CAF\xC9 \xFF", "caf\xC3\xA9", false, {"0:0+4"}},
        FindCase{"Utf8WithoutCase",
                 "\xD0\x9F\xD1\x80\xD0\x98",
                 "\xD0\xBF\xD1\x80\xD0\xB8",
                 false,
                 {"0:0+6"}},
        // Greek capitals with tonos ("ΆΈΏ"), extended Cyrillic ("ѠҐӁ") and a Latin
        // Extended-A pair ("Ĳ") match their lower case.
        FindCase{"GreekTonosWithoutCase",
                 "\xCE\x86\xCE\x88\xCE\x8F",
                 "\xCE\xAC\xCE\xAD\xCF\x8E",
                 false,
                 {"0:0+6"}},
        FindCase{"ExtendedCyrillicWithoutCase",
                 "\xD1\xA0\xD2\x90\xD3\x81 \xC4\xB2",
                 "\xD1\xA1\xD2\x91\xD3\x82 \xC4\xB3",
                 false,
                 {"0:0+9"}},
        // Dotted capital I and dotless small i are two letters, not a pair.
        FindCase{"DottedAndDotlessIApart", "\xC4\xB0", "\xC4\xB1", false, {}},
        FindCase{"Utf8BytesInALatin1LineAreNotAMatch", "\xC3\xA9 \xFF", "\xC3\xA9", true, {}},
        FindCase{"AfterAFourByteCharacter", "\xF0\x9F\x98\x80 x", "x", true, {"0:3+1"}},
        FindCase{"LastLine", "one\ntwo\nthree", "three", true, {"2:0+5"}}),
    [](const testing::TestParamInfo<FindCase>& param) { return std::string(param.param.name); });

TEST(Find, SearchesFromALineAcrossChunksAndStopsWhenAsked) {
  LineStore store;
  for (int i = 0; i < 60000; ++i)
    store.Append("row " + std::to_string(i) + (i % 1000 == 0 ? " hit" : ""));
  const LineMatcher matcher("HIT", false);
  std::vector<std::size_t> lines;
  // The starting line is included: 30000, 31000 and so on up to 59000 make 30 hits.
  ASSERT_TRUE(matcher.FindLines(
      store, 30000, [&](std::size_t line, std::size_t) { lines.push_back(line); },
      [](std::size_t) { return true; }));
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines.front(), 30000u);
  EXPECT_EQ(lines.back(), 59000u);
  // Refusing to go on makes the search return false, which tells a stopped search from a finished
  // one.
  EXPECT_FALSE(matcher.FindLines(
      store, 0, [](std::size_t, std::size_t) {}, [](std::size_t) { return false; }));
}

}  // namespace
