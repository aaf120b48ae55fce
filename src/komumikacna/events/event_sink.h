// Where decoded events go besides the window's logs: the trap receiver and the push server
// hand each notification and each push to the outlet their owner gives them, as records.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "snmp/snmp_message.h"

namespace komumikacna {

// One notification as the trap receiver decoded it. The views point into the receiver's own
// buffers and hold only during the call that hands the record over: a sink copies what it
// keeps.
struct TrapRecord {
  std::string_view agent;  // the sender's address
  int agent_port = 0;
  std::int32_t version = 0;  // as on the wire: 0 SNMPv1, 1 SNMPv2c, 3 SNMPv3
  std::string_view community;     // SNMPv1 and v2c
  std::string_view context_name;  // SNMPv3
  std::string_view user_name;     // SNMPv3
  // SNMPv3: the level, the protocols and whether it was authenticated, in words, e.g.
  // "authPriv (SHA-256, AES-128), authenticated".
  std::string_view security;
  bool authenticated = false;  // SNMPv3: its MAC verified with a configured user's key
  // What it names itself by (snmp::NotificationOid): snmpTrapOID.0's value, or an SNMPv1
  // trap's enterprise and numbers made into one; empty when it names none.
  std::string_view trap_oid;
  std::span<const snmp::Varbind> varbinds;
};

// One push as the push server received it, with the same lifetime rule as TrapRecord.
struct PushRecord {
  std::string_view sender;  // the controller's address
  std::string_view device;  // the push's ID
  std::string_view key;
  std::string_view body;  // as decoded: chunks joined
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called on the receiving worker's thread.
  virtual void Add(const TrapRecord& trap) = 0;
  virtual void Add(const PushRecord& push) = 0;
};

}  // namespace komumikacna
