// How a server worker reports that it cannot take its port.
#pragma once

#include <string_view>

#include "net/socket.h"

namespace komumikacna {

// Posts prefix + code + " : " + description to the event log and the status bar, and the
// permission hint when the system refused the port (code 13).
void ReportServerSocketFailure(std::string_view prefix, const net::Socket& socket);

}  // namespace komumikacna
