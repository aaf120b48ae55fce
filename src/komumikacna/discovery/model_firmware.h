// Model and firmware of a device, read from its status.xml for the devices table.
#pragma once

#include <string>
#include <string_view>

namespace komumikacna {

struct ModelFirmware {
  std::string model;
  std::string firmware;
};

// "?" for both when the device refused the login ("401 UNAUTHORIZED" in any letter case);
// otherwise at most 40 characters after "<DEVICENAME>" and "<FWVER>" (tags in any letter
// case), each cut before its first "<"; empty where a tag is missing.
ModelFirmware ParseModelFirmware(std::string_view reply);

// Asks the device at a table address ("scheme://host[:port]") for its status.xml over
// TCPExchange, waiting 1000 ms for the first reply bytes. Blocks the calling thread.
ModelFirmware FetchModelFirmware(std::string_view address, std::string_view user,
                                 std::string_view password);

}  // namespace komumikacna
