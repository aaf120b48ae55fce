/*
 * Derives the link, the open flag and the status text each from the address as given, so the login
 * enters the link alone.
 */
#include "komumikacna/http/device_web_page.h"

#include "komumikacna/text_helpers.h"

namespace komumikacna {

DeviceWebPage DeviceWebPageFor(std::string_view address, std::string_view user,
                               std::string_view password) {
  DeviceWebPage page;
  page.url = std::string(address);
  if (const auto scheme_end = page.url.find("://"); scheme_end != std::string::npos) {
    page.url.insert(scheme_end + 3, std::string(user) + ":" + std::string(password) + "@");
  }
  const std::string upper = UpperAscii(address);
  page.open = upper.starts_with("HTTP://") || upper.starts_with("HTTPS://");
  page.status = (page.open ? "Open WEB: " : "Not opened, only http:// and https:// addresses: ") +
                std::string(address);
  return page;
}

}  // namespace komumikacna
