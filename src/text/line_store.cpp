#include "text/line_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/tab_stops.h"
#include "text/utf8.h"

namespace text {
namespace {

// Room reserved for lines added one text at a time; a text larger than a quarter of it
// gets a chunk of its own, exactly its size.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Line starts are 32-bit offsets into their chunk.
constexpr std::size_t kMaxChunkBytes = std::numeric_limits<std::uint32_t>::max();

using LineScan = LineStore::LineScan;

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes as text, for the UTF-8 reader.
std::string_view Bytes(const unsigned char* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

// Whether the bytes from `at` to the end are the start of a valid UTF-8 sequence that the end
// cuts short.
bool Utf8CutShort(const unsigned char* p, std::size_t at, std::size_t n) {
  unsigned char more[4] = {p[at], 0x80, 0x80, 0x80};  // completed with continuation bytes
  if (p[at] == 0xE0) more[1] = 0xA0;
  if (p[at] == 0xF0) more[1] = 0x90;
  const std::size_t have = n - at;
  if (have >= 4) return false;
  for (std::size_t i = 1; i < have; ++i) more[i] = p[at + i];
  const std::size_t length = Utf8SequenceLength(Bytes(more, 4), 0);
  return length > have;
}

// Bytes a line scan must look at: line breaks, tabs and everything outside ASCII.
bool Special(unsigned char byte) {
  return byte == '\n' || byte == '\r' || byte == '\t' || byte >= 0x80;
}

// The first special byte at or after `at`, or `n`: sixteen bytes at a time with SSE2, else
// eight at a time where the machine's byte order allows (a zero-byte test per kind of byte:
// its lowest hit is always a true one).
std::size_t NextSpecial(const unsigned char* p, std::size_t at, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  for (; at + 16 <= n; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                      _mm_cmpeq_epi8(v, tab));
    const int mask = _mm_movemask_epi8(hits) | _mm_movemask_epi8(v);  // v: bytes >= 0x80
    if (mask != 0)
      return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    const auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    for (; at + 8 <= n; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + at, 8);
      const std::uint64_t hits = zero_bytes(word ^ (kOnes * '\n')) |
                                 zero_bytes(word ^ (kOnes * '\r')) |
                                 zero_bytes(word ^ (kOnes * '\t')) | (word & kHigh);
      if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    }
  }
#endif
  while (at < n && !Special(p[at])) ++at;
  return at;
}

LineScan StartScan(std::size_t from) {
  LineScan scan;
  scan.from = scan.at = from;
  scan.next = std::string::npos;
  return scan;
}

// Reads on in a line from where `scan` stopped: as UTF-8 while that holds, else again from the
// start as Latin-1. Stops at the line's end (`next` set) or at `n`; unless `text_ends`, it stops
// before a CR or a UTF-8 sequence that the end cuts short, to read them again with what follows.
LineScan ScanLine(const unsigned char* p, std::size_t n, LineScan scan, bool text_ends) {
  std::size_t at = scan.at;
  while (at < n) {
    const std::size_t special = NextSpecial(p, at, n);
    scan.columns += special - at;  // plain ASCII: one character each
    scan.chars += special - at;
    at = special;
    if (at == n) break;
    const unsigned char byte = p[at];
    if (byte == '\n' || byte == '\r') {
      if (byte == '\r' && at + 1 == n && !text_ends) break;  // an LF may follow
      scan.end = at;
      scan.next = at + (byte == '\r' && at + 1 < n && p[at + 1] == '\n' ? 2 : 1);
      scan.at = scan.next;
      return scan;
    }
    if (byte == '\t' || !scan.utf8) {
      scan.columns = byte == '\t' ? NextTabStop(scan.columns) : scan.columns + 1;
      ++scan.chars;
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(Bytes(p, n), at);
    if (length == 0) {
      if (!text_ends && Utf8CutShort(p, at, n)) break;
      // Not UTF-8: count the line again, one character per byte.
      scan = StartScan(scan.from);
      scan.utf8 = false;
      at = scan.from;
      continue;
    }
    // A character beyond U+FFFF is two UTF-16 units, and takes two columns as the view counts.
    scan.columns += length == 4 ? 2 : 1;
    scan.chars += length == 4 ? 2 : 1;
    at += length;
  }
  scan.at = at;
  scan.end = at;
  return scan;
}

}  // namespace

LineStore& LineStore::operator=(LineStore&& other) noexcept {
  if (this == &other) return *this;
  chunks_ = std::move(other.chunks_);
  other.chunks_.clear();
  byte_count_ = std::exchange(other.byte_count_, 0);
  widest_columns_ = std::exchange(other.widest_columns_, 0);
  return *this;
}

void LineStore::Replace(std::string bytes) {
  Clear();
  if (bytes.size() <= kMaxChunkBytes) {
    if (!bytes.empty()) IndexFrom(NewChunk(std::move(bytes)), 0);
    return;
  }
  // Beyond what one chunk can index: cut into chunks (each cut shows as a line break).
  for (std::size_t at = 0; at < bytes.size(); at += kMaxChunkBytes) {
    IndexFrom(NewChunk(bytes.substr(at, kMaxChunkBytes)), 0);
  }
}

void LineStore::Append(std::string_view bytes) {
  if (Empty()) {
    Replace(std::string(bytes));
    return;
  }
  Chunk& last = chunks_.back();
  // The break before the new lines; CR LF after a text ending in CR, which is a break itself.
  const std::string_view gap = !last.bytes.empty() && last.bytes.back() == '\r' ? "\r\n" : "\n";
  if (last.bytes.size() + gap.size() + bytes.size() <= last.bytes.capacity()) {
    last.bytes += gap;
    const std::size_t from = last.bytes.size();
    last.bytes += bytes;
    byte_count_ += gap.size() + bytes.size();
    IndexFrom(last, from);
    return;
  }
  if (bytes.size() > kMaxChunkBytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kMaxChunkBytes) {
      IndexFrom(NewChunk(std::string(bytes.substr(at, kMaxChunkBytes))), 0);
    }
    return;
  }
  std::string room;
  if (bytes.size() <= kChunkBytes / 4) room.reserve(kChunkBytes);
  room += bytes;
  IndexFrom(NewChunk(std::move(room)), 0);
}

LineStore::Chunk& LineStore::NewChunk(std::string bytes) {
  Chunk chunk;
  if (!chunks_.empty()) {
    Chunk& previous = chunks_.back();
    if (previous.bytes.capacity() - previous.bytes.size() > previous.bytes.capacity() / 16) {
      previous.bytes.shrink_to_fit();
    }
    previous.starts.shrink_to_fit();
    previous.latin1.shrink_to_fit();
    previous.block_chars.shrink_to_fit();
    chunk.first_line = previous.first_line + previous.starts.size();
    chunk.first_char = previous.first_char + previous.chars + 1;
  }
  byte_count_ += bytes.size();
  chunk.bytes = std::move(bytes);
  chunks_.push_back(std::move(chunk));
  // The line break implied between the previous chunk and this one is held text too.
  if (chunks_.size() > 1) byte_count_ += JointBefore(chunks_.size() - 1).size();
  return chunks_.back();
}

void LineStore::IndexFrom(Chunk& chunk, std::size_t from) {
  if (!chunk.starts.empty()) ++chunk.chars;  // the break before the first new line
  OpenLine(chunk, from);
  CloseLine(chunk, IndexLines(chunk, StartScan(from), true));
}

void LineStore::OpenLine(Chunk& chunk, std::size_t from) {
  if (chunk.starts.size() % kBlockLines == 0) chunk.block_chars.push_back(chunk.chars);
  chunk.starts.push_back(static_cast<std::uint32_t>(from));
}

void LineStore::CloseLine(Chunk& chunk, const LineScan& scan) {
  chunk.latin1.push_back(!scan.utf8);
  chunk.chars += scan.chars;
  widest_columns_ = std::max(widest_columns_, scan.columns);
}

LineStore::LineScan LineStore::IndexLines(Chunk& chunk, LineScan open, bool text_ends) {
  const auto* p = reinterpret_cast<const unsigned char*>(chunk.bytes.data());
  const std::size_t n = chunk.bytes.size();
  for (;;) {
    open = ScanLine(p, n, open, text_ends);
    if (open.next == std::string::npos) return open;
    CloseLine(chunk, open);
    ++chunk.chars;  // the break
    OpenLine(chunk, open.next);
    open = StartScan(open.next);
  }
}

std::string_view LineStore::JointBefore(std::size_t chunk) const {
  if (chunks_[chunk - 1].break_bytes != 0) return {};
  const std::string& previous = chunks_[chunk - 1].bytes;
  return !previous.empty() && previous.back() == '\r' ? "\r\n" : "\n";
}

LineStore::Span LineStore::SpanAt(std::size_t index) const {
  const Chunk& chunk = chunks_[index];
  return {chunk.bytes, chunk.first_line, chunk.starts.size()};
}

std::size_t LineStore::LineOfByte(std::size_t span, std::size_t offset) const {
  const Chunk& chunk = chunks_[span];
  const auto after = std::upper_bound(chunk.starts.begin(), chunk.starts.end(), offset);
  return chunk.first_line + static_cast<std::size_t>(after - chunk.starts.begin()) - 1;
}

void LineStoreBuilder::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (store_.chunks_.empty()) {
      store_.OpenLine(NewChunk(std::string()), 0);
      open_ = StartScan(0);
    }
    LineStore::Chunk& full = store_.chunks_.back();
    if (full.bytes.size() + bytes.size() > full.bytes.capacity() && open_.from > 0) {
      SplitAtOpenLine();
      continue;
    }
    if (full.bytes.size() == kMaxChunkBytes) {
      // As LineStore(bytes) does, a line beyond what one chunk indexes is cut.
      store_.CloseLine(full, store_.IndexLines(full, open_, true));
      store_.OpenLine(NewChunk(std::string()), 0);
      open_ = StartScan(0);
    }
    LineStore::Chunk& chunk = store_.chunks_.back();
    const std::size_t take = std::min(bytes.size(), kMaxChunkBytes - chunk.bytes.size());
    chunk.bytes.append(bytes.substr(0, take));
    store_.byte_count_ += take;
    bytes.remove_prefix(take);
    open_ = store_.IndexLines(chunk, open_, false);
  }
}

LineStore::Chunk& LineStoreBuilder::NewChunk(std::string bytes) {
  std::string room;
  room.reserve(std::max(chunk_room_, bytes.size()));
  room += bytes;
  LineStore::Chunk& chunk = store_.NewChunk(std::move(room));
  return chunk;
}

void LineStoreBuilder::SplitAtOpenLine() {
  LineStore::Chunk& full = store_.chunks_.back();
  const std::size_t from = open_.from;
  // The open line leaves the full chunk's index; the break before it stays in its bytes.
  full.starts.pop_back();
  if (full.starts.size() % LineStore::kBlockLines == 0) full.block_chars.pop_back();
  --full.chars;
  full.break_bytes =
      from >= 2 && full.bytes[from - 1] == '\n' && full.bytes[from - 2] == '\r' ? 2 : 1;
  std::string open_bytes = full.bytes.substr(from);
  full.bytes.resize(from);
  store_.byte_count_ -= open_bytes.size();
  LineStore::Chunk& chunk = NewChunk(std::move(open_bytes));
  store_.OpenLine(chunk, 0);
  open_.at -= from;
  open_.end -= std::min(open_.end, from);
  open_.from = 0;
}

LineStore LineStoreBuilder::Finish() {
  if (!store_.chunks_.empty()) {
    LineStore::Chunk& chunk = store_.chunks_.back();
    store_.CloseLine(chunk, store_.IndexLines(chunk, open_, true));
    // A short text gives back its room; a long one keeps it rather than be copied now.
    if (chunk.bytes.size() <= kChunkBytes) chunk.bytes.shrink_to_fit();
  }
  open_ = LineScan();
  return std::move(store_);
}

std::size_t LineStore::LineCount() const {
  if (chunks_.empty()) return 1;
  return chunks_.back().first_line + chunks_.back().starts.size();
}

const LineStore::Chunk& LineStore::ChunkOfLine(std::size_t line) const {
  const auto after = std::upper_bound(
      chunks_.begin(), chunks_.end(), line,
      [](std::size_t wanted, const Chunk& chunk) { return wanted < chunk.first_line; });
  return *std::prev(after);
}

std::size_t LineStore::LineEnd(const Chunk& chunk, std::size_t index) const {
  if (index + 1 >= chunk.starts.size()) return chunk.bytes.size() - chunk.break_bytes;
  const std::size_t start = chunk.starts[index];
  const std::size_t next = chunk.starts[index + 1];
  const bool crlf =
      next >= start + 2 && chunk.bytes[next - 1] == '\n' && chunk.bytes[next - 2] == '\r';
  return next - (crlf ? 2 : 1);
}

LineStore::Line LineStore::LineAt(std::size_t line) const {
  if (chunks_.empty() || line >= LineCount()) return {std::string_view(), true};
  const Chunk& chunk = ChunkOfLine(line);
  const std::size_t index = line - chunk.first_line;
  const std::size_t start = chunk.starts[index];
  return {std::string_view(chunk.bytes).substr(start, LineEnd(chunk, index) - start),
          !chunk.latin1[index]};
}

std::string_view LineStore::BreakAfter(std::size_t line) const {
  if (chunks_.empty() || line + 1 >= LineCount()) return {};
  const Chunk& chunk = ChunkOfLine(line);
  const std::size_t index = line - chunk.first_line;
  const std::size_t end = LineEnd(chunk, index);
  if (index + 1 < chunk.starts.size()) {
    return std::string_view(chunk.bytes).substr(end, chunk.starts[index + 1] - end);
  }
  if (chunk.break_bytes != 0) return std::string_view(chunk.bytes).substr(end);
  return JointBefore(static_cast<std::size_t>(&chunk - chunks_.data()) + 1);
}

std::uint64_t LineStore::LineCharacters(const Chunk& chunk, std::size_t index) const {
  const std::size_t start = chunk.starts[index];
  const std::size_t end = LineEnd(chunk, index);
  if (chunk.latin1[index]) return end - start;
  std::uint64_t chars = 0;
  for (std::size_t at = start; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(chunk.bytes[at]);
    if (!Continuation(byte)) chars += byte >= 0xF0 ? 2 : 1;
  }
  return chars;
}

LineStore::LineSize LineStore::SizeOf(std::size_t line) const {
  const Line bytes = LineAt(line);
  const LineScan scan = ScanLine(reinterpret_cast<const unsigned char*>(bytes.bytes.data()),
                                 bytes.bytes.size(), StartScan(0), true);
  return {scan.chars, scan.columns};
}

std::uint64_t LineStore::CharacterCount() const {
  if (chunks_.empty()) return 0;
  return chunks_.back().first_char + chunks_.back().chars;
}

std::uint64_t LineStore::LineStartCharacter(std::size_t line) const {
  if (chunks_.empty()) return 0;
  line = std::min(line, LineCount() - 1);
  const Chunk& chunk = ChunkOfLine(line);
  const std::size_t index = line - chunk.first_line;
  std::size_t at = index - index % kBlockLines;
  std::uint64_t chars = chunk.block_chars[at / kBlockLines];
  for (; at < index; ++at) chars += LineCharacters(chunk, at) + 1;
  return chunk.first_char + chars;
}

std::size_t LineStore::LineAtCharacter(std::uint64_t offset) const {
  if (chunks_.empty()) return 0;
  const auto after = std::upper_bound(
      chunks_.begin(), chunks_.end(), offset,
      [](std::uint64_t wanted, const Chunk& chunk) { return wanted < chunk.first_char; });
  const Chunk& chunk = *std::prev(after);
  const std::uint64_t inside = offset - chunk.first_char;
  const auto block =
      std::upper_bound(chunk.block_chars.begin(), chunk.block_chars.end(), inside) - 1;
  std::size_t index = static_cast<std::size_t>(block - chunk.block_chars.begin()) * kBlockLines;
  std::uint64_t chars = *block;
  while (index + 1 < chunk.starts.size()) {
    const std::uint64_t next = chars + LineCharacters(chunk, index) + 1;
    if (next > inside) break;
    chars = next;
    ++index;
  }
  return chunk.first_line + index;
}

std::size_t LineStore::MemoryUse() const {
  std::size_t bytes = chunks_.capacity() * sizeof(Chunk);
  for (const Chunk& chunk : chunks_) {
    bytes += chunk.bytes.capacity() + chunk.starts.capacity() * sizeof(std::uint32_t) +
             chunk.latin1.capacity() / 8 + chunk.block_chars.capacity() * sizeof(std::uint64_t);
  }
  return bytes;
}

}  // namespace text
