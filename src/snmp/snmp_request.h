// One SNMP request/response exchange with an agent over UDP: send one datagram, take the
// first datagram the target sends back within the time-out as the reply. No retry.
#pragma once

#include <string>

#include "net/socket.h"
#include "snmp/snmp_message.h"

namespace snmp {

class SnmpRequest {
 public:
  // Encodes Query, sends it to TargetHost:TargetPort and decodes the reply into Reply.
  // False when the send fails (HostIP and Reply untouched), when nothing valid arrives
  // within Timeout, or when the reply does not decode. An empty TargetHost is a failed send.
  bool SendRequest();

  net::UdpSocket Sock;
  std::string TargetHost = "127.0.0.1";
  std::string TargetPort = "161";
  std::string IPInterface = "0.0.0.0";
  int Timeout = 5000;  // ms
  SnmpMessage Query;
  SnmpMessage Reply;
  // The octets last sent, then the octets last received.
  std::string Buffer;
  // Empty until a send succeeds, "0.0.0.0" while waiting and after a failed wait, then the
  // reply's sender.
  std::string HostIP;
};

}  // namespace snmp
