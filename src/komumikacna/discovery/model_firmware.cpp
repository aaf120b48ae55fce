#include "komumikacna/discovery/model_firmware.h"

#include "komumikacna/http/http_requests.h"
#include "komumikacna/tcp_exchange.h"
#include "komumikacna/text_helpers.h"

namespace komumikacna {
namespace {

constexpr int kFirstReplyWaitMs = 1000;
// status.xml is a few KiB; the fields asked for are near its start.
constexpr ReplyBounds kReplyBounds{65536, 2000};
constexpr std::size_t kMaxFieldLength = 40;

// The text after `tag` in the reply, at most 40 characters and cut before "<"; the search
// runs on the upper-cased copy, the characters come from the reply as received.
std::string FieldAfter(std::string_view reply, std::string_view upper_reply, std::string_view tag) {
  const auto found = upper_reply.find(tag);
  if (found == std::string_view::npos) return {};
  std::string_view field = reply.substr(found + tag.size(), kMaxFieldLength);
  return std::string(field.substr(0, field.find('<')));
}

}  // namespace

ModelFirmware ParseModelFirmware(std::string_view reply) {
  const std::string upper = UpperAscii(reply);
  if (upper.find("401 UNAUTHORIZED") != std::string::npos) return {"?", "?"};
  return {FieldAfter(reply, upper, "<DEVICENAME>"), FieldAfter(reply, upper, "<FWVER>")};
}

ModelFirmware FetchModelFirmware(std::string_view address, std::string_view user,
                                 std::string_view password) {
  const DeviceEndpoint device = SplitAddress(address);
  return ParseModelFirmware(TCPExchange(device.DeviceHost, device.DevicePort, kFirstReplyWaitMs,
                                        StatusXmlRequest(user, password), kReplyBounds));
}

}  // namespace komumikacna
