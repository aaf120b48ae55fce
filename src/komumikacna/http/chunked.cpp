#include "komumikacna/http/chunked.h"

#include <cstdint>
#include <limits>

#include "komumikacna/text_helpers.h"

namespace komumikacna {
namespace {

constexpr std::string_view kSeparator = "\r\n\r\n";
constexpr std::size_t kMaxSizeLine = 10;

// A chunk size line; anything but a plain hex number that fits a signed 32-bit value is 0.
std::size_t ParseChunkSize(std::string_view text) {
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    value = value * 16 + digit;
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

std::string DecodeChunked(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  ChunkedStream().Add(message, out);
  return out;
}

void ChunkedStream::Add(std::string_view bytes, std::string& out) {
  while (!bytes.empty()) {
    switch (state_) {
      case State::Header:
        AddHeader(bytes, out);
        break;
      case State::Plain:
        out.append(bytes);
        return;
      case State::SizeLine:
        AddSizeLine(bytes);
        break;
      case State::Skip: {
        const std::size_t skip = std::min(left_, bytes.size());
        bytes.remove_prefix(skip);
        left_ -= skip;
        if (left_ == 0) {
          state_ = after_skip_;
          if (state_ == State::Data) left_ = chunk_size_;
        }
        break;
      }
      case State::Data: {
        const std::size_t take = std::min(left_, bytes.size());
        out.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        left_ -= take;
        if (left_ == 0) {  // the CR LF after the chunk data, unchecked
          state_ = State::Skip;
          left_ = 2;
          after_skip_ = State::SizeLine;
        }
        break;
      }
      case State::Done:
        return;
    }
  }
}

// The header block passes unchanged whatever follows it; its end decides how the rest goes.
void ChunkedStream::AddHeader(std::string_view& bytes, std::string& out) {
  const std::size_t carried = separator_tail_.size();
  const std::string edge = separator_tail_ + std::string(bytes.substr(0, kSeparator.size() - 1));
  std::size_t end = std::string_view::npos;  // in `bytes`, just after the separator
  if (const auto at = edge.find(kSeparator); at != std::string::npos) {
    end = at + kSeparator.size() - carried;
  } else if (const auto in = bytes.find(kSeparator); in != std::string_view::npos) {
    end = in + kSeparator.size();
  }
  const std::string_view header = bytes.substr(0, end);
  const std::string letters = letters_tail_ + UpperAscii(header);
  chunked_ = chunked_ || letters.find("CHUNKED") != std::string::npos;
  letters_tail_ = letters.substr(letters.size() - std::min<std::size_t>(letters.size(), 6));
  const std::string tail =
      separator_tail_ +
      std::string(header.substr(header.size() - std::min<std::size_t>(header.size(), 3)));
  separator_tail_ = tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 3));
  out.append(header);
  bytes.remove_prefix(header.size());
  if (end != std::string_view::npos) state_ = chunked_ ? State::SizeLine : State::Plain;
}

// A size line is read up to its CR, or to kMaxSizeLine bytes when it has none so soon.
void ChunkedStream::AddSizeLine(std::string_view& bytes) {
  const std::size_t take = std::min(bytes.size(), kMaxSizeLine - size_line_.size());
  const std::size_t cr = bytes.substr(0, take).find('\r');
  const std::size_t used = cr == std::string_view::npos ? take : cr;
  size_line_.append(bytes.substr(0, used));
  bytes.remove_prefix(used);
  if (cr == std::string_view::npos && size_line_.size() < kMaxSizeLine) return;
  const std::size_t size = ParseChunkSize(size_line_);
  size_line_.clear();
  if (size == 0) {
    state_ = State::Done;
    return;
  }
  state_ = State::Skip;  // the CR LF ending the size line, unchecked
  left_ = 2;
  after_skip_ = State::Data;
  chunk_size_ = size;
}

}  // namespace komumikacna
