// Chunked transfer decoding of an HTTP message, whole or as it arrives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace komumikacna {

// The message with its chunked body made plain: the header block, its CR LF CR LF and the
// chunk data. A message without a header block, or whose header block does not mention
// "chunked" in any letter case, comes back unchanged. Malformed input ends the decoding
// early; never reads past the end.
std::string DecodeChunked(std::string_view message);

// DecodeChunked for a message that arrives in pieces: each piece is decoded as far as it
// goes, and all that Add gives, in order, is DecodeChunked of the whole message.
class ChunkedStream {
 public:
  // Appends what `bytes`, the message's next bytes, decode to onto `out`.
  void Add(std::string_view bytes, std::string& out);

 private:
  enum class State { Header, Plain, SizeLine, Skip, Data, Done };
  void AddHeader(std::string_view& bytes, std::string& out);
  void AddSizeLine(std::string_view& bytes);

  State state_ = State::Header;
  std::string separator_tail_;  // the header's last bytes, for a CR LF CR LF split by pieces
  std::string letters_tail_;    // its last letters, upper case, for a "CHUNKED" split by pieces
  bool chunked_ = false;
  std::string size_line_;  // a chunk size line read so far
  std::size_t chunk_size_ = 0;
  std::size_t left_ = 0;  // bytes left to skip or to take
  State after_skip_ = State::Done;
};

}  // namespace komumikacna
