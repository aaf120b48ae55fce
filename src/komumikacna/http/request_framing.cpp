#include "komumikacna/http/request_framing.h"

#include <algorithm>

#include "komumikacna/http/push_summary.h"
#include "komumikacna/text_helpers.h"

namespace komumikacna {
namespace {

using Kind = RequestFraming::Kind;
using Part = RequestFraming::ChunkPart;

// Content-Length values past this many digits are not trusted (they would not fit anyway).
constexpr std::size_t kMaxLengthDigits = 18;
// Chunk sizes past this many hex digits likewise.
constexpr std::size_t kMaxSizeDigits = 15;

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameNoCase(std::string_view text, std::string_view lower_case) {
  return text.size() == lower_case.size() && UpperAscii(text) == UpperAscii(lower_case);
}

// The line that starts at line_start, without its line end, once its LF has come; the scan
// then stands at the next line. Otherwise false, and the scan remembers how far it looked.
bool NextLine(std::string_view received, RequestFraming& scan, std::string_view& line) {
  const std::size_t lf = received.find('\n', scan.scanned);
  if (lf == std::string_view::npos) {
    scan.scanned = received.size();
    return false;
  }
  line = received.substr(scan.line_start, lf - scan.line_start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  scan.line_start = scan.scanned = lf + 1;
  return true;
}

bool LineTooLong(std::string_view received, const RequestFraming& scan) {
  return received.size() - scan.line_start > kMaxFramingLine;
}

bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  if (text.empty() || text.size() > kMaxLengthDigits) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// What the header says about the body. A Transfer-Encoding other than chunked last, or
// Content-Length values that are not one plain number, leave the request unframed.
Kind HeaderKind(std::string_view received, std::string_view header, std::uint64_t& length) {
  if (IsGetRequest(received)) return Kind::Get;
  bool encoded = false;
  bool chunked = false;
  bool has_length = false;
  bool bad_length = false;
  std::size_t at = header.find('\n');  // the header fields follow the request line
  while (at != std::string_view::npos && at + 1 < header.size()) {
    const std::size_t end = header.find('\n', at + 1);
    std::string_view line = header.substr(at + 1, end == header.npos ? header.npos : end - at - 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (SameNoCase(name, "transfer-encoding")) {
      encoded = true;
      const std::size_t comma = value.rfind(',');
      chunked =
          SameNoCase(TrimBlanks(comma == value.npos ? value : value.substr(comma + 1)), "chunked");
    } else if (SameNoCase(name, "content-length")) {
      std::uint64_t number = 0;
      if (!ParseDecimal(value, number) || (has_length && number != length)) {
        bad_length = true;
      }
      has_length = true;
      length = number;
    }
  }
  if (encoded) return chunked ? Kind::Chunked : Kind::None;
  return has_length && !bad_length ? Kind::Length : Kind::None;
}

// Finds the header's empty line; on it, decides the kind.
void ScanHeader(std::string_view received, RequestFraming& scan) {
  if (scan.line_start == scan.scanned && scan.scanned == scan.body_start) {
    // Still before the request line: empty lines there are skipped.
    const std::size_t first = received.find_first_not_of("\r\n", scan.scanned);
    scan.line_start = scan.scanned = std::min(first, received.size());
    scan.body_start = scan.scanned;  // where the request line starts, until the header ends
    if (first == std::string_view::npos) return;
  }
  const std::size_t request_start = scan.body_start;
  std::string_view line;
  while (NextLine(received, scan, line)) {
    if (!line.empty()) continue;
    scan.body_start = scan.line_start;
    scan.kind = HeaderKind(
        received, received.substr(request_start, scan.body_start - request_start), scan.length);
    return;
  }
}

bool ParseChunkSize(std::string_view line, std::uint64_t& size) {
  std::size_t digits = 0;
  size = 0;
  while (digits < line.size() && HexDigitValue(line[digits]) >= 0) {
    if (digits == kMaxSizeDigits) return false;
    size = size * 16 + static_cast<std::uint64_t>(HexDigitValue(line[digits]));
    ++digits;
  }
  if (digits == 0) return false;
  const std::string_view rest = TrimBlanks(line.substr(digits));
  return rest.empty() || rest.front() == ';';  // chunk extensions are ignored
}

// Walks the chunks as far as they have come; anything malformed leaves the request unframed.
void ScanChunks(std::string_view received, RequestFraming& scan) {
  std::string_view line;
  for (;;) {
    switch (scan.part) {
      case Part::SizeLine:
        if (!NextLine(received, scan, line)) {
          if (LineTooLong(received, scan)) scan.kind = Kind::None;
          return;
        }
        if (!ParseChunkSize(line, scan.length)) {
          scan.kind = Kind::None;
          return;
        }
        scan.part = scan.length == 0 ? Part::Trailer : Part::Data;
        break;
      case Part::Data: {
        const std::uint64_t taken =
            std::min<std::uint64_t>(scan.length, received.size() - scan.scanned);
        scan.scanned += static_cast<std::size_t>(taken);
        scan.length -= taken;
        if (scan.length > 0) return;
        scan.line_start = scan.scanned;
        scan.part = Part::DataEnd;
        break;
      }
      case Part::DataEnd:
        if (!NextLine(received, scan, line)) {
          if (received.size() - scan.line_start > 1) scan.kind = Kind::None;
          return;
        }
        if (!line.empty()) {
          scan.kind = Kind::None;
          return;
        }
        scan.part = Part::SizeLine;
        break;
      case Part::Trailer:
        if (!NextLine(received, scan, line)) {
          if (LineTooLong(received, scan)) scan.kind = Kind::None;
          return;
        }
        if (line.empty()) {
          scan.complete = true;
          return;
        }
        break;  // a trailer field
    }
  }
}

}  // namespace

RequestFraming ScanRequest(std::string_view received, RequestFraming so_far) {
  RequestFraming scan = so_far;
  if (scan.complete) return scan;
  if (scan.kind == Kind::Unknown) {
    ScanHeader(received, scan);
    if (scan.kind == Kind::Chunked) scan.line_start = scan.scanned = scan.body_start;
  }
  switch (scan.kind) {
    case Kind::Get:
      scan.complete = true;
      break;
    case Kind::Length:
      scan.complete = received.size() - scan.body_start >= scan.length;
      break;
    case Kind::Chunked:
      ScanChunks(received, scan);
      break;
    case Kind::Unknown:
    case Kind::None:
      break;
  }
  return scan;
}

}  // namespace komumikacna
