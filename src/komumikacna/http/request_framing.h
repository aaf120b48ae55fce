// Where an HTTP request ends, as its own framing tells: a pure scan over the bytes received so
// far, resumable, so that a request arriving in many pieces is scanned once in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace komumikacna {

struct RequestFraming {
  enum class Kind : std::uint8_t {
    Unknown,  // the header has not ended yet
    Get,      // a GET: it ends with its header
    Length,   // a body of Content-Length bytes
    Chunked,  // Transfer-Encoding: chunked, up to the last chunk and its trailer
    None,     // no framing, or framing that cannot be trusted: only a pause or a close ends it
  };
  enum class ChunkPart : std::uint8_t { SizeLine, Data, DataEnd, Trailer };

  Kind kind = Kind::Unknown;
  bool complete = false;
  // The first byte after the header's empty line; until the header has ended, where the
  // request line starts.
  std::size_t body_start = 0;
  // Content-Length, or what is left of the current chunk's data.
  std::uint64_t length = 0;
  ChunkPart part = ChunkPart::SizeLine;
  // Where the current line starts and how far it has been looked at.
  std::size_t line_start = 0;
  std::size_t scanned = 0;
};

// The longest chunk size line or trailer line taken; a longer one is not trusted as framing.
inline constexpr std::size_t kMaxFramingLine = 8192;

// Continues the scan of `so_far` over `received`, which must start with the bytes that scan
// saw. Lines end with LF, a CR before it being part of the line end. Empty lines before the
// request line are skipped, as the GET rule skips them.
RequestFraming ScanRequest(std::string_view received, RequestFraming so_far = {});

}  // namespace komumikacna
