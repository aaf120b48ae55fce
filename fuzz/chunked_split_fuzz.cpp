// libFuzzer target: chunked decoding and the address split, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "komumikacna/http/chunked.h"
#include "komumikacna/tcp_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = komumikacna::DecodeChunked(input);
  // Decoding only drops bytes: it never grows the message.
  if (decoded.size() > input.size()) __builtin_trap();
  // Decoded as it arrives, in two pieces, it is the same.
  komumikacna::ChunkedStream stream;
  std::string streamed;
  stream.Add(input.substr(0, size / 2), streamed);
  stream.Add(input.substr(size / 2), streamed);
  if (streamed != decoded) __builtin_trap();
  const komumikacna::DeviceEndpoint endpoint = komumikacna::SplitAddress(input);
  for (char c : endpoint.DevicePort) {
    if (endpoint.DevicePort != "80" && (c < '0' || c > '9')) __builtin_trap();
  }
  return 0;
}
