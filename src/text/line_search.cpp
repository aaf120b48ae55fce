/*
 * Finds typed text in single lines or in a whole store, with or without regard to letter case. The
 * constructor prepares the needle once and picks the path: an ASCII needle is compared with raw
 * bytes, whole spans at a time, while another is compared character by character after each line
 * is decoded. Matches do not overlap, and both paths report a line once with its count. FindLines
 * calls `go_on` with the bytes done so far and ends with false when that returns false.
 */
#include "text/line_search.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {
namespace {

// The stop request and the progress are looked at after about this many bytes.
constexpr std::size_t kPollBytes = std::size_t{1} << 20;

unsigned char FoldAscii(unsigned char c) {
  // The cast wraps, so one comparison tests both ends: '@' gives 255, 'A' 0, 'Z' 25 and '[' 26.
  // Bit 0x20 then turns 'A' (0x41) into 'a' (0x61).
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<unsigned char>(c | 0x20) : c;
}

// Simple case folding: a letter to its lower case, for ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic. Dotted capital I (U+0130), whose lower case is ASCII, stays apart: an
// ASCII text is matched byte by byte.
char32_t Fold(char32_t c) {
  if (c < 0x80) return FoldAscii(static_cast<unsigned char>(c));
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  // U+00D7 is the multiplication sign, in the middle of the capitals, and has no lower case.
  if (in(0xC0, 0xDE) && c != 0xD7) return c + 0x20;
  // Greek and Cyrillic capitals, then Greek capitals with tonos.
  if (in(0x391, 0x3AB) && c != 0x3A2) return c + 0x20;
  if (in(0x410, 0x42F)) return c + 0x20;
  if (in(0x400, 0x40F)) return c + 0x50;
  if (in(0x388, 0x38A)) return c + 0x25;
  if (in(0x38E, 0x38F)) return c + 0x3F;
  if (in(0x3FD, 0x3FF)) return c - 0x82;
  // Pairs whose capital is even, and pairs whose capital is odd.
  if (in(0x100, 0x12F) || in(0x132, 0x137) || in(0x14A, 0x177) || in(0x370, 0x373) ||
      in(0x376, 0x377) || in(0x3D8, 0x3EF) || in(0x460, 0x481) || in(0x48A, 0x4BF) ||
      in(0x4D0, 0x4FF)) {
    // Setting the low bit turns U+0100 into U+0101 and leaves U+0101 as it is.
    return c | 1;
  }
  // Here the odd one is the capital: U+0139 becomes U+013A, and an even code is returned
  // unchanged.
  if (in(0x139, 0x148) || in(0x179, 0x17E) || in(0x4C1, 0x4CE)) return (c & 1) != 0 ? c + 1 : c;
  // Capitals whose lower case is elsewhere.
  static constexpr std::pair<char32_t, char32_t> kApart[] = {
      {0x178, 0xFF},  {0x37F, 0x3F3}, {0x386, 0x3AC}, {0x38C, 0x3CC}, {0x3CF, 0x3D7},
      {0x3F4, 0x3B8}, {0x3F7, 0x3F8}, {0x3F9, 0x3F2}, {0x3FA, 0x3FB}, {0x4C0, 0x4CF}};
  for (const auto& [capital, small] : kApart) {
    if (c == capital) return small;
  }
  return c;
}

// A line's characters as shown, each with the byte it starts at.
struct Character {
  std::size_t offset;
  char32_t code;
};

std::vector<Character> Characters(const LineStore::Line& line, bool fold) {
  std::vector<Character> shown;
  shown.reserve(line.bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(line.bytes.data());
  const std::size_t n = line.bytes.size();
  for (std::size_t at = 0; at < n;) {
    // In a line that is not UTF-8 each byte is its own character, so 0xE9 is U+00E9.
    char32_t code = p[at];
    std::size_t length = 1;
    if (line.utf8 && code >= 0x80) {  // valid UTF-8, as the store found it
      length = code >= 0xF0 ? 4 : code >= 0xE0 ? 3 : 2;
      // Keeps the lead byte's payload: 5, 4 or 3 bits for 2, 3 or 4 bytes. E2 82 AC gives 2, then
      // 0x82, then 0x20AC.
      code &= 0x3Fu >> (length - 1);
      for (std::size_t i = 1; i < length && at + i < n; ++i) code = code << 6 | (p[at + i] & 0x3F);
    }
    shown.push_back({at, fold ? Fold(code) : code});
    at += length;
  }
  return shown;
}

#if defined(__SSE2__)
// SSE2 compares bytes only as signed, so flipping the top bit puts the unsigned differences in
// signed order: 'A' becomes -128, 'Z' -103, and the bound is -102.
__m128i FoldAscii16(__m128i v) {
  const __m128i from_a =
      _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8('A')), _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i upper = _mm_cmplt_epi8(from_a, _mm_set1_epi8(static_cast<char>(26 ^ 0x80)));
  return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

}  // namespace

LineMatcher::LineMatcher(std::string_view typed, bool match_case)
    : needle_(typed), match_case_(match_case) {
  // A match never spans a line break, so a text holding one matches nowhere.
  if (needle_.find_first_of("\r\n") != std::string::npos) needle_.clear();
  // Also true for an empty needle, so the searches test Empty() before they choose a path.
  ascii_ = std::all_of(needle_.begin(), needle_.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii_ && !match_case_) {
    // FindBytes folds only the text it reads and relies on the needle being folded already.
    for (char& c : needle_) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  }
  for (const Character& c : Characters({needle_, true}, !match_case_)) folded_.push_back(c.code);
}

std::size_t LineMatcher::FindBytes(std::string_view bytes, std::size_t from) const {
  const std::size_t m = needle_.size();
  const std::size_t n = bytes.size();
  // `n < m` must be tested before `n - m`, which would wrap around. An empty needle must stop here
  // too, as `q[m - 1]` is read below.
  if (m == 0 || n < m || from > n - m) return std::string_view::npos;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* q = reinterpret_cast<const unsigned char*>(needle_.data());
  const auto equal = [&](std::size_t at) {
    if (match_case_) return std::memcmp(p + at, q, m) == 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (FoldAscii(p[at + i]) != q[i]) return false;
    }
    return true;
  };
  std::size_t at = from;
#if defined(__SSE2__)
  // Sixteen places at a time: those whose first and last bytes are the needle's.
  const __m128i first = _mm_set1_epi8(static_cast<char>(q[0]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(q[m - 1]));
  // The second load reads 16 bytes from `at + m - 1`, so these must lie within the text. The
  // places left over go to the plain loop, which carries on from the same `at`.
  for (; at + m - 1 + 16 <= n; at += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + m - 1));
    if (!match_case_) {
      a = FoldAscii16(a);
      b = FoldAscii16(b);
    }
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    // Each step clears the lowest set bit, so candidates come in ascending order and the first
    // that is equal is the leftmost match.
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (equal(candidate)) return candidate;
    }
  }
#endif
  for (; at + m <= n; ++at) {
    if (equal(at)) return at;
  }
  return std::string_view::npos;
}

std::vector<LineMatch> LineMatcher::FindInLine(const LineStore::Line& line) const {
  std::vector<LineMatch> matches;
  if (Empty()) return matches;
  if (ascii_) {
    // Bytes suffice even in a UTF-8 line, since no byte of a multi-byte character is below 0x80.
    // The search resumes after the match: "aa" is found twice in "aaaa", not three times.
    for (std::size_t at = FindBytes(line.bytes, 0); at != std::string_view::npos;
         at = FindBytes(line.bytes, at + needle_.size())) {
      matches.push_back({at, needle_.size()});
    }
    return matches;
  }
  const std::vector<Character> shown = Characters(line, !match_case_);
  const std::size_t m = folded_.size();
  for (std::size_t at = 0; at + m <= shown.size();) {
    bool equal = true;
    for (std::size_t i = 0; i < m && equal; ++i) equal = shown[at + i].code == folded_[i];
    if (!equal) {
      ++at;
      continue;
    }
    // The length is measured in the line's own bytes, not the needle's: an é typed as two UTF-8
    // bytes matches one byte in a line that is not UTF-8.
    const std::size_t end = at + m < shown.size() ? shown[at + m].offset : line.bytes.size();
    matches.push_back({shown[at].offset, end - shown[at].offset});
    at += m;
  }
  return matches;
}

bool LineMatcher::FindLines(const LineStore& store, std::size_t first,
                            const std::function<void(std::size_t, std::size_t)>& found,
                            const std::function<bool(std::size_t)>& go_on) const {
  if (Empty()) return true;
  if (ascii_) return FindLinesByBytes(store, first, found, go_on);
  std::size_t done = 0;
  std::size_t polled = 0;
  for (std::size_t line = first; line < store.LineCount(); ++line) {
    const LineStore::Line bytes = store.LineAt(line);
    if (const std::size_t count = FindInLine(bytes).size(); count > 0) found(line, count);
    // The extra 1 stands for the line break, so that a long run of empty lines also reaches the
    // next poll.
    done += bytes.bytes.size() + 1;
    if (done - polled >= kPollBytes) {
      polled = done;
      if (!go_on(done)) return false;
    }
  }
  return true;
}

bool LineMatcher::FindLinesByBytes(const LineStore& store, std::size_t first,
                                   const std::function<void(std::size_t, std::size_t)>& found,
                                   const std::function<bool(std::size_t)>& go_on) const {
  std::size_t done = 0;
  for (std::size_t span = 0; span < store.SpanCount(); ++span) {
    const LineStore::Span s = store.SpanAt(span);
    if (s.first_line + s.line_count <= first) continue;
    std::size_t at = 0;
    // The line's view points into the span's bytes, so the pointer difference is its offset there.
    if (first > s.first_line)
      at = static_cast<std::size_t>(store.LineAt(first).bytes.data() - s.bytes.data());
    // No line has this number yet. Both variables outlive the slices, so a line cut by a slice's
    // end is still reported once, with its full count.
    std::size_t line = SIZE_MAX;
    std::size_t count = 0;
    while (at < s.bytes.size()) {
      // A slice at a time, so that a stop request is seen soon; a match may end past it.
      const std::size_t limit = std::min(s.bytes.size(), at + kPollBytes);
      // The extra `needle_.size() - 1` bytes complete a match that starts just before `limit`; one
      // that starts at or after it is left to the next slice.
      const std::string_view slice =
          s.bytes.substr(0, std::min(s.bytes.size(), limit + needle_.size() - 1));
      std::size_t from = at;
      for (std::size_t hit = FindBytes(slice, from); hit != std::string_view::npos && hit < limit;
           hit = FindBytes(slice, from)) {
        const std::size_t hit_line = store.LineOfByte(span, hit);
        if (hit_line != line) {
          // Hits come in ascending order, so a new line number means that the previous line's
          // count is final.
          if (count > 0) found(line, count);
          line = hit_line;
          count = 0;
        }
        ++count;
        from = hit + needle_.size();
      }
      done += std::max(from, limit) - at;
      // A match may run past the limit: with a limit of 100, five bytes found at 98 make the next
      // slice start at 103, so that no overlapping match is counted.
      at = std::max(from, limit);
      if (!go_on(done)) return false;
    }
    if (count > 0) found(line, count);
  }
  return true;
}

int ShownIndex(const LineStore::Line& line, std::size_t byte_offset) {
  byte_offset = std::min(byte_offset, line.bytes.size());
  if (!line.utf8) return static_cast<int>(byte_offset);
  int index = 0;
  for (std::size_t at = 0; at < byte_offset; ++at) {
    const auto byte = static_cast<unsigned char>(line.bytes[at]);
    // Counts UTF-16 units: continuation bytes add nothing, and a four-byte character adds 2 for
    // its surrogate pair. For "a€" followed by an emoji, offset 4 gives 2 and offset 8 gives 4.
    if ((byte & 0xC0) != 0x80) index += byte >= 0xF0 ? 2 : 1;
  }
  return index;
}

}  // namespace text
