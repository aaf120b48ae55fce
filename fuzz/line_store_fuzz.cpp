// libFuzzer target: the logs' line store and find, against a plain reference built from the
// same bytes. The input is a search (how the case is matched, the text typed, the line to
// start from), the chunk room of the builder, then the log's bytes in pieces whose sizes the
// input gives: each piece is a length octet and that many octets.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/line_search.h"
#include "text/line_store.h"
#include "text/tab_stops.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A character as shown and the byte it starts at.
struct Shown {
  std::size_t offset;
  char32_t code;
};

// The code points of `bytes` when they are valid UTF-8 (shortest forms, no surrogates, at
// most U+10FFFF), decoded the long way round; nothing otherwise.
bool DecodeUtf8(std::string_view bytes, std::vector<Shown>& out) {
  out.clear();
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (at + length > bytes.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out.push_back({at, code});
    at += length;
  }
  return true;
}

// The documented case rule: the letters of ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic match their other case, here by the C library's simple lower case within those
// blocks; a letter whose lower case is ASCII but which is not itself (U+0130) stays apart, as
// an ASCII text is matched byte by byte.
bool InFoldedBlocks(char32_t c) { return c < 0x180 || (c >= 0x370 && c < 0x500); }

char32_t ReferenceFold(char32_t c) {
  if (!InFoldedBlocks(c)) return c;
  const auto lower = static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  if (!InFoldedBlocks(lower) || (c >= 0x80 && lower < 0x80)) return c;
  return lower;
}

struct ReferenceLine {
  std::string_view bytes;
  std::string_view line_break;
  bool utf8;
  std::vector<Shown> shown;  // its characters as shown
  std::uint64_t units = 0;   // UTF-16 units
  std::size_t columns = 0;
};

// Lines split at LF, CR LF and a lone CR; a text ending in a break has an empty last line.
std::vector<ReferenceLine> SplitLines(std::string_view text) {
  std::vector<ReferenceLine> lines;
  std::size_t start = 0;
  for (std::size_t at = 0;; ++at) {
    if (at == text.size() || text[at] == '\n' || text[at] == '\r') {
      ReferenceLine line{text.substr(start, at - start), {}, true, {}};
      std::size_t next = at;
      if (at < text.size()) {
        next = at + (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1);
        line.line_break = text.substr(at, next - at);
      }
      lines.push_back(line);
      if (at == text.size()) break;
      start = next;
      at = next - 1;
    }
  }
  for (ReferenceLine& line : lines) {
    line.utf8 = DecodeUtf8(line.bytes, line.shown);
    if (!line.utf8) {
      line.shown.clear();
      for (std::size_t i = 0; i < line.bytes.size(); ++i) {
        line.shown.push_back({i, static_cast<unsigned char>(line.bytes[i])});
      }
    }
    for (const Shown& c : line.shown) {
      const unsigned wide = c.code >= 0x10000 ? 2 : 1;
      line.units += wide;
      line.columns = c.code == '\t' ? text::NextTabStop(line.columns) : line.columns + wide;
    }
  }
  return lines;
}

// The matches of `needle` (characters, folded when the case need not match) in a line:
// leftmost first, none overlapping the one before, as byte offset and length.
std::vector<text::LineMatch> ReferenceMatches(const ReferenceLine& line,
                                              const std::u32string& needle, bool match_case) {
  std::vector<text::LineMatch> matches;
  if (needle.empty()) return matches;
  const auto fold = [&](char32_t c) { return match_case ? c : ReferenceFold(c); };
  for (std::size_t at = 0; at + needle.size() <= line.shown.size();) {
    bool equal = true;
    for (std::size_t i = 0; i < needle.size() && equal; ++i) {
      equal = fold(line.shown[at + i].code) == fold(needle[i]);
    }
    if (!equal) {
      ++at;
      continue;
    }
    const std::size_t end = at + needle.size() < line.shown.size()
                                ? line.shown[at + needle.size()].offset
                                : line.bytes.size();
    matches.push_back({line.shown[at].offset, end - line.shown[at].offset});
    at += needle.size();
  }
  return matches;
}

void CheckStore(const text::LineStore& store, std::string_view text,
                const std::vector<ReferenceLine>& lines) {
  std::string held;
  store.ForEachPiece([&](std::string_view piece) {
    held += piece;
    return true;
  });
  Check(held == text);
  Check(store.ByteCount() == text.size());
  Check(store.Empty() == text.empty());
  Check(store.LineCount() == lines.size());
  std::uint64_t start = 0;
  std::size_t widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const text::LineStore::Line line = store.LineAt(i);
    Check(line.bytes == lines[i].bytes);
    Check(line.utf8 == lines[i].utf8);
    Check(store.BreakAfter(i) == lines[i].line_break);
    Check(store.LineStartCharacter(i) == start);
    Check(store.LineAtCharacter(start) == i);
    Check(store.LineAtCharacter(start + lines[i].units) == i);  // its break
    int before = 0;  // UTF-16 units before each character
    for (const Shown& c : lines[i].shown) {
      Check(text::ShownIndex(line, c.offset) == before);
      before += c.code >= 0x10000 ? 2 : 1;
    }
    start += lines[i].units + 1;
    widest = std::max(widest, lines[i].columns);
  }
  Check(store.CharacterCount() == start - 1);
  Check(store.LineAtCharacter(start + 5) == lines.size() - 1);
  Check(store.WidestColumns() == widest);
  std::size_t spanned = 0;
  for (std::size_t s = 0; s < store.SpanCount(); ++s) {
    const text::LineStore::Span span = store.SpanAt(s);
    Check(span.first_line == spanned);
    for (std::size_t k = 0; k < span.line_count; ++k) {
      const std::string_view line = store.LineAt(span.first_line + k).bytes;
      const auto offset = static_cast<std::size_t>(line.data() - span.bytes.data());
      Check(offset <= span.bytes.size());
      Check(store.LineOfByte(s, offset) == span.first_line + k);
    }
    spanned += span.line_count;
  }
  Check(spanned == lines.size() || (text.empty() && store.SpanCount() == 0));
}

void CheckSearch(const text::LineStore& store, const std::vector<ReferenceLine>& lines,
                 std::string_view typed, bool match_case, std::size_t first) {
  const text::LineMatcher matcher(typed, match_case);
  std::vector<Shown> typed_shown;
  Check(DecodeUtf8(typed, typed_shown));
  std::u32string needle;
  for (const Shown& c : typed_shown) needle.push_back(c.code);
  // A match never spans a line break, so a text holding one matches nowhere.
  if (needle.find_first_of(U"\r\n") != std::u32string::npos) needle.clear();
  Check(matcher.Empty() == needle.empty());

  std::vector<std::pair<std::size_t, std::size_t>> expected;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<text::LineMatch> want = ReferenceMatches(lines[i], needle, match_case);
    const std::vector<text::LineMatch> got = matcher.FindInLine(store.LineAt(i));
    Check(got.size() == want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      Check(got[k].offset == want[k].offset && got[k].length == want[k].length);
    }
    if (i >= first && !want.empty()) expected.emplace_back(i, want.size());
  }
  std::vector<std::pair<std::size_t, std::size_t>> found;
  const bool finished = matcher.FindLines(
      store, first, [&](std::size_t line, std::size_t count) { found.emplace_back(line, count); },
      [](std::size_t) { return true; });
  Check(finished);
  Check(found == expected);
}

// The typed text: valid UTF-8 as a text field gives it; other bytes taken as Latin-1.
std::string TypedText(std::string_view bytes) {
  std::vector<Shown> ignored;
  if (DecodeUtf8(bytes, ignored)) return std::string(bytes);
  std::string utf8;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | byte >> 6);
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // towlower knows letters beyond ASCII only in a UTF-8 locale.
  Check(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 4) return 0;
  const auto options = static_cast<unsigned char>(input[0]);
  const bool match_case = (options & 1) != 0;
  // Room of 1 to 64 bytes makes the builder split its chunks often; 0 gives room for the
  // whole input, as the default room does for a reply (reserving its 64 MiB each run would
  // only slow the fuzzing down).
  const std::size_t room = (options >> 1) == 0 ? std::size_t{1} << 16 : (options >> 2) + 1;
  const std::size_t first = static_cast<unsigned char>(input[1]) % 8;
  const std::size_t typed_size = std::min<std::size_t>(input[2] % 8, input.size() - 3);
  const std::string typed = TypedText(input.substr(3, typed_size));
  input.remove_prefix(3 + typed_size);

  std::vector<std::string_view> pieces;
  while (!input.empty()) {
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
    pieces.push_back(input.substr(1, length));
    input.remove_prefix(1 + length);
  }

  // Bytes as they arrive, in the pieces given, and the same bytes at once.
  std::string text;
  text::LineStoreBuilder builder(room);
  for (const std::string_view piece : pieces) {
    builder.Add(piece);
    text += piece;
    Check(builder.ByteCount() == text.size());
  }
  const std::vector<ReferenceLine> lines = SplitLines(text);
  const text::LineStore built = builder.Finish();
  CheckStore(built, text, lines);
  CheckSearch(built, lines, typed, match_case, first);
  const text::LineStore whole{std::string(text)};
  CheckStore(whole, text, lines);

  // Each piece appended as new lines: the break Append puts between texts is LF, or CR LF
  // after a text ending in CR; into an empty store a piece is the whole text.
  text::LineStore appended;
  std::string joined;
  for (const std::string_view piece : pieces) {
    appended.Append(piece);
    if (!joined.empty()) joined += joined.back() == '\r' ? "\r\n" : "\n";
    joined += piece;
  }
  const std::vector<ReferenceLine> joined_lines = SplitLines(joined);
  CheckStore(appended, joined, joined_lines);
  CheckSearch(appended, joined_lines, typed, match_case, first);
  return 0;
}
