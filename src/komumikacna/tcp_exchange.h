// One blocking TCP request/response exchange, and the address split its callers share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace komumikacna {

struct DeviceEndpoint {
  std::string DeviceHost;
  std::string DevicePort;
};

// "scheme://host[:port]..." to host and port: the port is the run of digits right after the
// first ":" (empty when none), "80" when there is no ":".
DeviceEndpoint SplitAddress(std::string_view address);

// How much of a reply an exchange takes. The exchange blocks its caller, often the window:
// a peer that never pauses must not hold it or grow its memory without end.
struct ReplyBounds {
  std::size_t max_bytes;
  int max_collect_ms;  // counted from the first reply bytes
};

// Connects, sends the request, waits up to first_reply_timeout_ms for the first bytes, then
// collects until 100 ms pass without new bytes or the peer closes; past either bound it ends
// as if the peer had paused, keeping what came within max_bytes. Empty when the connection
// failed or nothing came; a failed connection is shown in the status bar.
std::string TCPExchange(std::string_view host, std::string_view port, int first_reply_timeout_ms,
                        std::string_view request, ReplyBounds bounds);

}  // namespace komumikacna
