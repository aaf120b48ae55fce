// The text of a read-only log, built for size: the bytes as received, stored once, and a
// compact index of where each line starts. Nothing is decoded until a line is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/line_source.h"

namespace text {

// Lines are split at LF, CR LF and a lone CR. The one rule for showing received bytes as
// text: each line shows as UTF-8 when its bytes are valid UTF-8, otherwise as Latin-1 (one
// character per byte, so no byte disappears); the choice is made per line, so one binary
// value does not garble the text around it. A store always has at least one
// line; the empty text is one empty line.
class LineStoreBuilder;

class LineStore final : public LineSource {
 public:
  using Line = text::Line;

  LineStore() = default;
  // A store holding `bytes` (adopted, not copied).
  explicit LineStore(std::string bytes) { Replace(std::move(bytes)); }
  // Moved, never copied (a copy of a log could be hundreds of MiB); moved from, it is empty.
  LineStore(LineStore&& other) noexcept { *this = std::move(other); }
  LineStore& operator=(LineStore&& other) noexcept;
  LineStore(const LineStore&) = delete;
  LineStore& operator=(const LineStore&) = delete;

  // Replaces the whole text with `bytes` (adopted, not copied).
  void Replace(std::string bytes);
  // Adds `bytes` as the new last line(s); into an empty store they become the whole text.
  void Append(std::string_view bytes);
  void Clear() { *this = LineStore(); }

  bool Empty() const override { return byte_count_ == 0; }
  std::size_t LineCount() const override;
  Line LineAt(std::size_t line) const override;
  std::size_t StoreLine(std::size_t line) const override { return line; }
  // The line break held after a line (empty after the last line).
  std::string_view BreakAfter(std::size_t line) const;
  // Characters of the widest line, tabs expanded to the tab stops (tab_stops.h).
  std::size_t WidestColumns() const override { return widest_columns_; }
  std::uint64_t CharacterCount() const override;
  std::uint64_t LineStartCharacter(std::size_t line) const override;
  std::size_t LineAtCharacter(std::uint64_t offset) const override;
  // A line's characters (UTF-16 units) and its columns, tabs expanded.
  struct LineSize {
    std::uint64_t characters = 0;
    std::size_t columns = 0;
  };
  LineSize SizeOf(std::size_t line) const;
  // Bytes of text held (as ForEachPiece hands them out), and bytes held in all (text, index,
  // spare room).
  std::size_t ByteCount() const { return byte_count_; }
  std::size_t MemoryUse() const;

  // Hands `write` the text's bytes in order, exactly as held: the bytes given, with the line
  // break Append put between texts (LF, or CR LF after a text ending in CR). Returns false as
  // soon as `write` does.
  template <class Write>
  bool ForEachPiece(Write&& write) const {
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
      if (i > 0 && !write(JointBefore(i))) return false;
      if (!write(std::string_view(chunks_[i].bytes))) return false;
    }
    return true;
  }
  bool WriteBytes(const Write& write) const override { return ForEachPiece(write); }

  // Where a line's bytes are: its chunk's bytes and its first byte there, so that a search can
  // run over a whole chunk at once.
  struct Span {
    std::string_view bytes;  // the chunk's bytes
    std::size_t first_line;  // the chunk's first line
    std::size_t line_count;
  };
  std::size_t SpanCount() const { return chunks_.size(); }
  Span SpanAt(std::size_t index) const;
  // The line of a span holding the byte at `offset` of its bytes.
  std::size_t LineOfByte(std::size_t span, std::size_t offset) const;

  // How far a line has been read: where it starts, the byte to read next and what the bytes
  // before it counted.
  struct LineScan {
    std::size_t from = 0;
    std::size_t at = 0;
    std::size_t end = 0;   // first byte after the line, once known
    std::size_t next = 0;  // first byte of the next line, or npos while the line goes on
    bool utf8 = true;
    std::uint64_t chars = 0;  // UTF-16 units
    std::size_t columns = 0;
  };

 private:
  friend class LineStoreBuilder;
  // Every kBlockLines-th line's character offset is kept, so that offsets map to lines
  // without counting from the start.
  static constexpr std::size_t kBlockLines = 1024;

  // Consecutive whole lines; the boundary between two chunks is a line break.
  struct Chunk {
    std::string bytes;
    std::vector<std::uint32_t> starts;       // each line's first byte
    std::vector<bool> latin1;                // per line: not valid UTF-8
    std::vector<std::uint64_t> block_chars;  // character offset (in the chunk) per block
    std::size_t first_line = 0;
    std::uint64_t first_char = 0;
    std::uint64_t chars = 0;  // its lines and the breaks between them
    // The line break that ends the chunk when it is kept in its bytes (a text that arrived
    // in pieces is held in several chunks, each ending at a line break); 0 when the break
    // between this chunk and the next is only implied.
    std::uint8_t break_bytes = 0;
  };

  // Indexes the chunk's bytes from `from`, which starts a line.
  void IndexFrom(Chunk& chunk, std::size_t from);
  // Starts a line at `from` in the index.
  void OpenLine(Chunk& chunk, std::size_t from);
  // Reads on from `open`, the scan of the chunk's last line, adding each line that ends; returns
  // the scan of the line still open. Unless `text_ends`, a CR or a UTF-8 sequence cut by the
  // end of the bytes waits for the bytes after it.
  LineScan IndexLines(Chunk& chunk, LineScan open, bool text_ends);
  // Adds the open line's scan to the index once it is complete.
  void CloseLine(Chunk& chunk, const LineScan& scan);
  std::string_view JointBefore(std::size_t chunk) const;
  // Starts a new chunk holding `bytes`; the previous one is closed (its spare room freed).
  Chunk& NewChunk(std::string bytes);
  const Chunk& ChunkOfLine(std::size_t line) const;
  std::size_t LineEnd(const Chunk& chunk, std::size_t index) const;
  std::uint64_t LineCharacters(const Chunk& chunk, std::size_t index) const;

  std::vector<Chunk> chunks_;
  std::size_t byte_count_ = 0;
  std::size_t widest_columns_ = 0;
};

// Builds a LineStore from bytes that arrive in pieces of any size (a CR LF or a UTF-8
// sequence may be split between two), indexing each piece as it comes: the store it gives at
// the end equals LineStore(all the bytes at once).
class LineStoreBuilder {
 public:
  // `chunk_room`: bytes reserved per chunk (memory not yet written is not resident, so the
  // room costs nothing until used, and growing into it never copies what came before).
  explicit LineStoreBuilder(std::size_t chunk_room = std::size_t{64} << 20)
      : chunk_room_(chunk_room) {}
  void Add(std::string_view bytes);
  std::size_t ByteCount() const { return store_.ByteCount(); }
  LineStore Finish();

 private:
  // Starts a chunk, its room reserved at once: its bytes are never copied as it grows.
  LineStore::Chunk& NewChunk(std::string bytes);
  // Moves the open line into a chunk of its own, so that the full one keeps its room.
  void SplitAtOpenLine();

  std::size_t chunk_room_;
  LineStore store_;
  LineStore::LineScan open_;
};

}  // namespace text
