/*
 * Turns the error a socket currently holds into one line for two outputs, so call it right after
 * the failing operation, while that error is still there.
 */
#include "komumikacna/server_failure.h"

#include <string>

#include "komumikacna/workers/ui_channel.h"

namespace komumikacna {

void ReportServerSocketFailure(std::string_view prefix, const net::Socket& socket) {
  const std::string line =
      std::string(prefix) + std::to_string(socket.LastError()) + " : " + socket.LastErrorText();
  PostUiText(line, NotifyCode::LogStamped);
  PostUiText(line, NotifyCode::StatusText);
  if (socket.LastError() == net::kErrPermissionDenied) PostUiCode(NotifyCode::PortPermissionDenied);
}

}  // namespace komumikacna
