// A received push as the server treats it: chunked decoding, the GET rule on the raw bytes,
// then the summary of the decoded text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "komumikacna/http/chunked.h"
#include "komumikacna/http/push_summary.h"

namespace {

// Five values at most (XML and JSON key and device name, one ID), each cut from the
// decoded text, plus their labels.
constexpr std::size_t kMostValues = 5;
constexpr std::size_t kAllLabels = 2 * (4 + 6 + 10);

void CheckSummary(std::string_view decoded, const std::string& summary) {
  if (summary.size() > kMostValues * decoded.size() + kAllLabels) __builtin_trap();
  // Values lose their control bytes; only the labels' TAB, CR and LF remain.
  for (const char c : summary) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 30 && c != '\t' && c != '\r' && c != '\n') __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const bool is_get = komumikacna::IsGetRequest(received);
  if (is_get && received.find_first_not_of("\r\n") >= komumikacna::kGetRuleSpan) __builtin_trap();

  const std::string decoded = komumikacna::DecodeChunked(received);
  if (decoded.size() > received.size()) __builtin_trap();
  const std::string summary = komumikacna::PushSummary(decoded);
  CheckSummary(decoded, summary);

  const std::string line = komumikacna::ReceivedLine(decoded.size(), summary);
  if (!line.starts_with("Received: " + std::to_string(decoded.size()) + " Bytes")) __builtin_trap();
  return 0;
}
