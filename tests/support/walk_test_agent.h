// A loopback SNMP agent for walks: `count` objects 1.3.6.1.4.1.99.N.0 (N from 1, value N).
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loopback_snmp_agent.h"
#include "snmp/snmp_message.h"

namespace testing_support {

// A loopback agent of `count` objects 1.3.6.1.4.1.99.N.0 (N from 1) that answers GetBulk and
// GetNext in v1 and v2c; `change` may alter the reply before it goes.
class WalkTestAgent {
 public:
  using Change = std::function<void(const snmp::SnmpMessage& request, snmp::SnmpMessage& reply)>;

  explicit WalkTestAgent(int count, Change change = {})
      : agent_([count, change](const std::string& datagram) -> std::optional<std::string> {
          snmp::SnmpMessage request;
          if (!request.Decode(datagram) || request.VarbindCount() != 1) return std::nullopt;
          snmp::SnmpMessage reply;
          reply.Version = request.Version;
          reply.Community = request.Community;
          reply.PDUType = snmp::kPduResponse;
          reply.ID = request.ID;
          const bool bulk = request.PDUType == snmp::kPduGetBulkRequest;
          const std::string& after = request.VarbindAt(0)->OID;
          int next = after.starts_with("1.3.6.1.4.1.99.") ? std::atoi(after.c_str() + 15) + 1 : 1;
          for (int n = 0; n < (bulk ? request.ErrorIndex : 1); ++n, ++next) {
            if (next > count) {
              reply.AddVarbind("1.3.6.1.4.1.99." + std::to_string(next), "", 0x82);
              break;
            }
            reply.AddVarbind("1.3.6.1.4.1.99." + std::to_string(next) + ".0", std::to_string(next),
                             snmp::kTypeInteger);
          }
          if (change) change(request, reply);
          return reply.Encode();
        }) {}

  const std::string& Port() const { return agent_.Port(); }
  std::vector<std::string> Requests() const { return agent_.Requests(); }

 private:
  LoopbackSnmpAgent agent_;
};

}  // namespace testing_support
