/*
 * Builds the bytes of a controller's notifications without sending them. Both trap versions take
 * their data from DataVarbinds, so they report the same values and differ only in the PDU around
 * them. The push request carries its data as JSON or XML text instead. Each function works from
 * the LiveValues it is given, so messages built from one reading agree with each other.
 */
#include "sim/notifications.h"

#include "sim/snmp_agent.h"
#include "snmp/snmp_ber.h"
#include "snmp/snmp_message.h"

namespace sim {
namespace {

// The SNMPv1 generic-trap code which says that the specific number identifies the trap. In the
// standard translation to v2, specific trap 1 becomes the enterprise OID followed by .0.1, the
// ending that kStatusTrapOid has.
constexpr std::int32_t kEnterpriseSpecific = 6;
constexpr std::int32_t kStatusTrapNumber = 1;

struct DataVarbind {
  std::string oid;
  std::string value;
  std::int32_t type;
};

// Values are passed as text together with their SNMP type. The temperature goes as an integer in
// tenths, because SNMP integers have no fraction.
std::vector<DataVarbind> DataVarbinds(const Controller& controller, const LiveValues& values) {
  const std::string enterprise(kEnterpriseOid);
  return {
      {enterprise + ".1.1.0", controller.model, snmp::kTypeOctetString},
      {enterprise + ".1.3.0", controller.mac, snmp::kTypeOctetString},
      {enterprise + ".3.1.0", std::to_string(TemperatureTenths(values.temperature)),
       snmp::kTypeInteger},
      {enterprise + ".3.2.0", std::to_string(values.counter), snmp::kTypeCounter},
  };
}

}  // namespace

std::string TrapV2c(const Controller& controller, const LiveValues& values,
                    const std::string& community) {
  snmp::SnmpMessage trap;
  trap.Version = snmp::kVersion2c;
  trap.Community = community;
  trap.PDUType = snmp::kPduTrapV2;
  // Derived from the uptime in seconds plus one, so 12345 centiseconds give 124 and the first
  // second gives 1. Traps built within the same second share an ID.
  trap.ID = static_cast<std::int32_t>(values.uptime_centiseconds / 100 + 1);
  // SNMPv2 requires sysUpTime.0 and snmpTrapOID.0 as the first two varbinds, in this order; the
  // data must come after them.
  trap.AddVarbind("1.3.6.1.2.1.1.3.0", std::to_string(values.uptime_centiseconds),
                  snmp::kTypeTimeTicks);
  trap.AddVarbind("1.3.6.1.6.3.1.1.4.1.0", kStatusTrapOid, snmp::kTypeOid);
  for (const DataVarbind& varbind : DataVarbinds(controller, values)) {
    trap.AddVarbind(varbind.oid, varbind.value, varbind.type);
  }
  return trap.Encode();
}

std::string TrapV1(const Controller& controller, const LiveValues& values,
                   const std::string& community) {
  using namespace snmp;
  // Used only to encode the varbind list. A v1 Trap-PDU has no request ID or error fields, so the
  // rest is assembled by hand below.
  SnmpMessage varbinds;
  for (const DataVarbind& varbind : DataVarbinds(controller, values)) {
    varbinds.AddVarbind(varbind.oid, varbind.value, varbind.type);
  }
  std::string pdu;
  // The order is fixed by SNMPv1: enterprise, agent address, generic trap, specific trap, time
  // stamp, then the varbinds. Receivers tell the two integers apart only by position.
  AppendElement(pdu, kTypeOid, OidContent(kEnterpriseOid));
  AppendElement(pdu, kTypeIpAddress, AddressContent(controller.address));
  AppendElement(pdu, kTypeInteger, SignedContent(kEnterpriseSpecific));
  AppendElement(pdu, kTypeInteger, SignedContent(kStatusTrapNumber));
  AppendElement(pdu, kTypeTimeTicks, UnsignedContent(values.uptime_centiseconds));
  pdu += varbinds.EncodeVarbindList();
  return SnmpMessage::EncodeMessage(kVersion1, community, kPduTrapV1, pdu);
}

// The body is finished before the headers, because Content-Length needs its size in bytes,
// including each CRLF.
std::string PushRequest(const Controller& controller, const LiveValues& values,
                        PushFormat format, const Endpoint& target) {
  const std::string temperature = TemperatureText(values.temperature);
  const std::string counter = std::to_string(values.counter);
  std::string body;
  if (format == PushFormat::Json) {
    body = "{\r\n"
           "  \"ID\": \"" + controller.mac + "\",\r\n"
           "  \"Key\": \"" + controller.push_key + "\",\r\n"
           "  \"DeviceName\": \"" + controller.model + "\",\r\n"
           "  \"Hostname\": \"" + controller.hostname + "\",\r\n"
           "  \"Temperature\": " + temperature + ",\r\n"
           "  \"Counter\": " + counter + "\r\n"
           "}\r\n";
  } else {
    body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>\r\n"
           "<ID>" + controller.mac + "</ID>\r\n"
           "<Key>" + controller.push_key + "</Key>\r\n"
           "<DeviceName>" + controller.model + "</DeviceName>\r\n"
           "<Hostname>" + controller.hostname + "</Hostname>\r\n"
           "<Temperature>" + temperature + "</Temperature>\r\n"
           "<Counter>" + counter + "</Counter>\r\n"
           "</root>\r\n";
  }
  return "POST / HTTP/1.1\r\nHost: " + target.host + ":" + target.port +
         "\r\nContent-Type: " + (format == PushFormat::Json ? "application/json" : "text/xml") +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

}  // namespace sim
