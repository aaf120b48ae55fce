/*
 * Puts the request texts together by plain concatenation, adding the login either to the query or,
 * through Base64Encode, to an authorization header; the address rule leaves the splitting to
 * SplitAddress.
 */
#include "komumikacna/http/http_requests.h"

namespace komumikacna {

std::string StatusXmlRequest(std::string_view user, std::string_view password) {
  std::string request = "GET /status.xml?a=";
  request.append(user).append(":").append(password).append(" HTTP/1.1\r\n\r\n");
  return request;
}

std::string LogCsvRequest(std::string_view host, std::string_view user, std::string_view password) {
  std::string login(user);
  login.append(":").append(password);
  std::string request = "GET /logger/log.csv HTTP/1.1\r\nHost: ";
  request.append(host)
      .append("\r\nAuthorization: Basic ")
      .append(Base64Encode(login))
      .append("\r\nConnection: close\r\n\r\n");
  return request;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes gives four characters: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t at) -> unsigned {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0u;
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const unsigned group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0u);
    // One leftover byte "M" (0x4D) makes the group 0x4D0000, so the indexes 19 and 16 give "TQ"
    // and two "=" follow; two leftover bytes fill a third character and take one "=".
    out += kAlphabet[(group >> 18) & 0x3F];
    out += kAlphabet[(group >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

NormalisedAddress NormaliseDeviceAddress(std::string_view field) {
  NormalisedAddress result;
  result.endpoint = SplitAddress(field);  // drops any scheme up to the first "://"
  // Rebuilt from the split parts, so the field's text and the endpoint agree.
  result.field = result.endpoint.DeviceHost + ":" + result.endpoint.DevicePort;
  return result;
}

}  // namespace komumikacna
