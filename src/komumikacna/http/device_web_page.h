// Opening a device's web page from the devices table: the address comes from an
// unauthenticated network reply, so only web addresses are opened.
#pragma once

#include <string>
#include <string_view>

namespace komumikacna {

struct DeviceWebPage {
  // True only for http:// and https:// addresses, in any letter case.
  bool open = false;
  // The address with "user:password@" after its first "://" (unchanged without "://").
  std::string url;
  // The status bar text; it shows the address without the credentials.
  std::string status;
};

DeviceWebPage DeviceWebPageFor(std::string_view address, std::string_view user,
                               std::string_view password);

}  // namespace komumikacna
