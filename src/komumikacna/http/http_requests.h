// The HTTP requests the tool sends to a controller, and the address rule of the Data page.
#pragma once

#include <string>
#include <string_view>

#include "komumikacna/tcp_exchange.h"

namespace komumikacna {

// "GET /status.xml?a=user:password HTTP/1.1" CR LF CR LF; the login as it stands, unencoded.
std::string StatusXmlRequest(std::string_view user, std::string_view password);

// The log.csv request with Basic authorization; the Host line names the host only.
std::string LogCsvRequest(std::string_view host, std::string_view user, std::string_view password);

// RFC 4648 Base64 with padding.
std::string Base64Encode(std::string_view bytes);

struct NormalisedAddress {
  std::string field;  // the address field's new text: host ":" port
  DeviceEndpoint endpoint;
};

// Drops any scheme up to the first "://" and rewrites the field as host:port (port 80 when
// the text names none).
NormalisedAddress NormaliseDeviceAddress(std::string_view field);

}  // namespace komumikacna
