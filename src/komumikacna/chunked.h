// Chunked transfer decoding of a whole HTTP message.
#pragma once

#include <string>
#include <string_view>

namespace komumikacna {

// The message with its chunked body made plain: the header block, its CR LF CR LF and the
// chunk data. A message without a header block, or whose header block does not mention
// "chunked" in any letter case, comes back unchanged. Malformed input ends the decoding
// early; never reads past the end.
std::string DecodeChunked(std::string_view message);

}  // namespace komumikacna
