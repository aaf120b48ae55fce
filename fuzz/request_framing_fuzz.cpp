// libFuzzer target: where a received request ends. The first byte picks the sizes of the
// pieces in which the rest arrives; scanning piece by piece must agree with one scan of all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "komumikacna/http/request_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view request(reinterpret_cast<const char*>(data + 1), size - 1);
  using Kind = komumikacna::RequestFraming::Kind;

  const komumikacna::RequestFraming whole = komumikacna::ScanRequest(request);
  komumikacna::RequestFraming scan;
  for (std::size_t end = 0; end < request.size();) {
    end = end + piece < request.size() ? end + piece : request.size();
    scan = komumikacna::ScanRequest(request.substr(0, end), scan);
    if (scan.body_start > end || scan.scanned > end || scan.line_start > end) __builtin_trap();
  }
  if (request.empty()) scan = whole;
  if (scan.kind != whole.kind || scan.complete != whole.complete) __builtin_trap();
  if (whole.complete && whole.kind != Kind::Get && whole.kind != Kind::Length &&
      whole.kind != Kind::Chunked) {
    __builtin_trap();
  }
  return 0;
}
