#include "snmp/snmp_request.h"

namespace snmp {

bool SnmpRequest::SendRequest() {
  Reply.AuthMode = Query.AuthMode;
  Reply.Password = Query.Password;
  Reply.PrivMode = Query.PrivMode;
  Reply.PrivPassword = Query.PrivPassword;

  // Bound once per socket: "0.0.0.0" with port 0 leaves both choices to the system.
  if (Sock.LocalPort() == 0 && !Sock.Bind(IPInterface, "0")) return false;
  if (!Sock.Connect(TargetHost, TargetPort)) return false;
  Buffer = Query.Encode();
  if (!Sock.Send(Buffer)) return false;

  Reply.Clear();
  HostIP = "0.0.0.0";
  if (!Sock.ReceiveDatagram(Timeout, Buffer)) return false;
  HostIP = Sock.SenderAddress();
  return Reply.Decode(Buffer);
}

}  // namespace snmp
