#include "text/line_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/tab_stops.h"

using text::LineStore;

namespace {

std::vector<std::string> Lines(const LineStore& store) {
  std::vector<std::string> lines;
  for (std::size_t line = 0; line < store.LineCount(); ++line) {
    lines.emplace_back(store.LineAt(line).bytes);
  }
  return lines;
}

std::vector<bool> Utf8Flags(const LineStore& store) {
  std::vector<bool> flags;
  for (std::size_t line = 0; line < store.LineCount(); ++line)
    flags.push_back(store.LineAt(line).utf8);
  return flags;
}

// The characters (UTF-16 units) of a line as the view shows it.
std::uint64_t Characters(const LineStore::Line& line) {
  if (!line.utf8) return line.bytes.size();
  std::uint64_t count = 0;
  for (const char c : line.bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) count += byte >= 0xF0 ? 2 : 1;
  }
  return count;
}

// Lines' first and last character offsets map to them and back, as in the joined text
// (every line of a short text, a sample of a long one).
void ExpectOffsetsMatchTheJoinedText(const LineStore& store) {
  const std::size_t step = std::max<std::size_t>(1, store.LineCount() / 500);
  std::uint64_t offset = 0;
  for (std::size_t line = 0; line < store.LineCount(); ++line) {
    const std::uint64_t length = Characters(store.LineAt(line));
    const std::uint64_t end = offset + length + (line + 1 < store.LineCount() ? 1 : 0);
    if (line % step == 0 || line + 1 == store.LineCount()) {
      ASSERT_EQ(store.LineStartCharacter(line), offset) << "line " << line;
      ASSERT_EQ(store.LineAtCharacter(offset), line) << offset;
      if (end > offset) {
        ASSERT_EQ(store.LineAtCharacter(end - 1), line) << end - 1;
      }
    }
    offset = end;
  }
  EXPECT_EQ(store.CharacterCount(), offset);
  EXPECT_EQ(store.LineAtCharacter(offset + 5), store.LineCount() - 1);
}

// Everything a store tells of its text: lines, their rule, characters, widths and offsets.
void ExpectSameStore(const LineStore& got, const LineStore& want) {
  ASSERT_EQ(Lines(got), Lines(want));
  EXPECT_EQ(Utf8Flags(got), Utf8Flags(want));
  EXPECT_EQ(got.ByteCount(), want.ByteCount());
  EXPECT_EQ(got.CharacterCount(), want.CharacterCount());
  EXPECT_EQ(got.WidestColumns(), want.WidestColumns());
  const std::size_t step = std::max<std::size_t>(1, want.LineCount() / 1000);
  for (std::size_t line = 0; line < want.LineCount(); line += step) {
    ASSERT_EQ(got.LineStartCharacter(line), want.LineStartCharacter(line)) << line;
  }
  ExpectOffsetsMatchTheJoinedText(got);
}

// The bytes a store hands out for saving.
std::string HeldBytes(const LineStore& store) {
  std::string bytes;
  store.ForEachPiece([&](std::string_view piece) {
    bytes += piece;
    return true;
  });
  return bytes;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
  std::vector<bool> utf8;
};

class LineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(LineSplit, ReplaceAndAppendOfOneTextGiveTheSameLines) {
  const SplitCase& c = GetParam();
  const LineStore replaced(c.text);
  EXPECT_EQ(Lines(replaced), c.lines);
  EXPECT_EQ(Utf8Flags(replaced), c.utf8);
  EXPECT_EQ(replaced.ByteCount(), c.text.size());
  ExpectOffsetsMatchTheJoinedText(replaced);
  LineStore appended;
  appended.Append(c.text);
  EXPECT_EQ(Lines(appended), c.lines);
  EXPECT_EQ(HeldBytes(replaced), c.text);
  // Streamed in pieces of every size: each CR LF and UTF-8 sequence is split somewhere.
  for (std::size_t piece = 1; piece <= 5; ++piece) {
    text::LineStoreBuilder builder;
    for (std::size_t at = 0; at < c.text.size(); at += piece) builder.Add(c.text.substr(at, piece));
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    ExpectSameStore(builder.Finish(), replaced);
  }
}

const std::string kLatin1Name("M\xFCller", 6);
const std::string kUtf8Name("M\xC3\xBCller", 7);
// A byte order mark, which starts a line as any other character.
const std::string kBom = "\xEF\xBB\xBF";

INSTANTIATE_TEST_SUITE_P(
    Texts, LineSplit,
    testing::Values(
        SplitCase{"Empty", "", {""}, {true}}, SplitCase{"OneLine", "abc", {"abc"}, {true}},
        SplitCase{"Lf", "a\nb", {"a", "b"}, {true, true}},
        SplitCase{"CrLf", "a\r\nb", {"a", "b"}, {true, true}},
        SplitCase{"LoneCr", "a\rb", {"a", "b"}, {true, true}},
        SplitCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}, {true, true, true}},
        SplitCase{"FinalBreak", "a\r\n", {"a", ""}, {true, true}},
        SplitCase{"OnlyBreaks", "\n\r\n\n", {"", "", "", ""}, {true, true, true, true}},
        SplitCase{"EmptyLinesBetween", "a\n\n\nb", {"a", "", "", "b"}, {true, true, true, true}},
        SplitCase{"Utf8PerLine",
                  kUtf8Name + "\n" + kLatin1Name + "\n" + kUtf8Name,
                  {kUtf8Name, kLatin1Name, kUtf8Name},
                  {true, false, true}},
        SplitCase{"TruncatedSequence", "ok\n\xE2\x82", {"ok", "\xE2\x82"}, {true, false}},
        SplitCase{"Overlong", "\xC0\xAF", {"\xC0\xAF"}, {false}},
        SplitCase{"Surrogate", "\xED\xA0\x80", {"\xED\xA0\x80"}, {false}},
        SplitCase{"AboveUnicode", "\xF4\x90\x80\x80", {"\xF4\x90\x80\x80"}, {false}},
        SplitCase{"FourByte", "\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80!"}, {true}},
        SplitCase{
            "ByteOrderMarks", kBom + "a\n" + kBom + kBom, {kBom + "a", kBom + kBom}, {true, true}},
        SplitCase{"ZeroByte", std::string("a\0b", 3), {std::string("a\0b", 3)}, {true}}),
    [](const testing::TestParamInfo<SplitCase>& param) { return std::string(param.param.name); });

TEST(LineStore, AppendAddsLinesAsATextEditAppendsParagraphs) {
  struct Step {
    const char* text;
    std::vector<std::string> lines;
  };
  // Into an empty store the first text becomes the whole text; an empty text adds an empty
  // line to a non-empty one only.
  const Step steps[] = {
      {"", {""}},
      {"first", {"first"}},
      {"", {"first", ""}},
      {"a\r\nb", {"first", "", "a", "b"}},
      {"ends in CR\r", {"first", "", "a", "b", "ends in CR", ""}},
      {"\nnext", {"first", "", "a", "b", "ends in CR", "", "", "next"}},
  };
  LineStore store;
  for (const Step& step : steps) {
    store.Append(step.text);
    EXPECT_EQ(Lines(store), step.lines) << "after \"" << step.text << '"';
    ExpectOffsetsMatchTheJoinedText(store);
  }
}

TEST(LineStore, StreamedPiecesOfAnyLengthIndexAsTheWholeText) {
  // Long lines, long Latin-1 lines found out late, tabs, CR LF, four-byte characters.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "row " + std::to_string(i) + (i % 7 == 0 ? "\t\xC3\xA9t\xC3\xA9" : ";x;y") +
            (i % 11 == 0 ? "\xF0\x9F\x98\x80" : "") + (i % 13 == 0 ? "\r" : "\r\n");
    if (i % 500 == 0) text += std::string(70000, 'w') + "\xE9\n";
  }
  const LineStore whole(text);
  for (const std::size_t piece : {std::size_t{3}, std::size_t{4093}, std::size_t{65536}}) {
    // Chunks of small room: the text is held in many, each ending at a line break.
    for (const std::size_t room : {std::size_t{1000}, std::size_t{1} << 20}) {
      text::LineStoreBuilder builder(room);
      std::size_t at = 0;
      for (std::size_t n = 0; at < text.size(); at += piece + n % 5, ++n) {
        builder.Add(text.substr(at, piece + n % 5));
      }
      SCOPED_TRACE("pieces of about " + std::to_string(piece) + ", room " + std::to_string(room));
      const LineStore streamed = builder.Finish();
      EXPECT_EQ(HeldBytes(streamed), text);
      std::string rejoined;  // each line with the break held after it
      for (std::size_t line = 0; line < streamed.LineCount(); ++line) {
        rejoined += streamed.LineAt(line).bytes;
        rejoined += streamed.BreakAfter(line);
      }
      EXPECT_EQ(rejoined, text);
      ExpectSameStore(streamed, whole);
    }
  }
}

TEST(LineStore, HeldBytesAreTheTextsWithTheBreaksBetweenThem) {
  LineStore store;
  std::string expected;
  for (int i = 0; i < 40000; ++i) {  // spans chunks
    const std::string line = "line " + std::to_string(i) + (i % 3 == 0 ? "\r" : "");
    store.Append(line);
    expected += (i == 0 ? "" : expected.back() == '\r' ? "\r\n" : "\n") + line;
  }
  EXPECT_EQ(HeldBytes(store), expected);
  EXPECT_EQ(store.ByteCount(), expected.size()) << "the breaks between chunks count too";
  EXPECT_EQ(Lines(LineStore(HeldBytes(store))), Lines(store)) << "saved and read again";

  LineStore small("abc\r");  // held in exactly its size: the next text starts a chunk
  small.Append("a text longer than the room left");
  EXPECT_EQ(HeldBytes(small), "abc\r\r\na text longer than the room left");
  EXPECT_EQ(small.ByteCount(), HeldBytes(small).size());
}

TEST(LineStore, ReplaceDropsTheOldText) {
  LineStore store;
  store.Append("old\nlines");
  store.Replace("new");
  EXPECT_EQ(Lines(store), std::vector<std::string>{"new"});
  EXPECT_EQ(store.WidestColumns(), 3u);
  store.Replace("");
  EXPECT_TRUE(store.Empty());
  EXPECT_EQ(Lines(store), std::vector<std::string>{""});
  EXPECT_EQ(store.CharacterCount(), 0u);
}

TEST(LineStore, MovedTextLeavesAnEmptyStoreThatStillTakesLines) {
  LineStore from("a\nwide line");
  const LineStore to(std::move(from));
  EXPECT_EQ(Lines(to), (std::vector<std::string>{"a", "wide line"}));
  EXPECT_TRUE(from.Empty());  // NOLINT(bugprone-use-after-move): its state is specified
  EXPECT_EQ(from.WidestColumns(), 0u);
  from.Append("again");
  EXPECT_EQ(Lines(from), std::vector<std::string>{"again"});
}

TEST(LineStore, WidestLineCountsCharactersAndTabStops) {
  struct Case {
    std::string text;
    std::size_t columns;
  };
  const std::size_t tab = text::kTabColumns;
  const Case cases[] = {
      {"", 0},
      {"abc\nabcdef\nab", 6},
      {"\t", tab},
      {"abc\tx", tab + 1},
      {std::string(tab, 'a') + "\tx", 2 * tab + 1},
      {kUtf8Name, 6},           // one character for the two bytes of "ü"
      {kLatin1Name, 6},         // one per byte
      {"\xF0\x9F\x98\x80", 2},  // a surrogate pair
  };
  for (const Case& c : cases) EXPECT_EQ(LineStore(c.text).WidestColumns(), c.columns) << c.text;
}

TEST(LineStore, ManyAppendsSpanChunksAndKeepEveryLine) {
  // Enough text for several chunks, with lines of every length up to a few hundred bytes and
  // a non-UTF-8 line now and then.
  LineStore store;
  std::vector<std::string> expected;
  std::size_t widest = 0;
  for (int block = 0; block < 12000; ++block) {
    std::string text = "block " + std::to_string(block) + "\r\n" +
                       std::string(static_cast<std::size_t>(block % 300), 'x');
    if (block % 97 == 0) text += "\xFF";
    expected.push_back("block " + std::to_string(block));
    expected.push_back(text.substr(text.find('\n') + 1));
    widest = std::max(widest, expected.back().size());
    store.Append(text);
  }
  EXPECT_EQ(Lines(store), expected);
  EXPECT_EQ(store.WidestColumns(), widest);
  EXPECT_FALSE(store.LineAt(1).utf8);
  EXPECT_TRUE(store.LineAt(3).utf8);
  ExpectOffsetsMatchTheJoinedText(store);
  // The index and the spare room stay small beside the text.
  EXPECT_LT(store.MemoryUse(), store.ByteCount() + store.ByteCount() / 2 + (2u << 20));
}

TEST(LineStore, HugeLinesAreKeptWhole) {
  const std::string huge(5u << 20, 'h');
  LineStore store;
  store.Append("short");
  store.Append(huge);
  store.Append("after");
  EXPECT_EQ(store.LineCount(), 3u);
  EXPECT_EQ(store.LineAt(1).bytes, huge);
  EXPECT_EQ(store.LineAt(2).bytes, "after");
  EXPECT_EQ(store.WidestColumns(), huge.size());
  EXPECT_EQ(store.LineAtCharacter(6 + huge.size() + 1), 2u);
  EXPECT_EQ(store.LineStartCharacter(2), 6 + huge.size() + 1);
  const LineStore adopted(huge + "\n" + huge);
  EXPECT_EQ(adopted.LineCount(), 2u);
  EXPECT_EQ(adopted.LineAt(1).bytes, huge);
}

}  // namespace
