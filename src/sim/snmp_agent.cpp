/*
 * Answers one SNMP v2c request at a time from a fixed table of objects sorted by OID. Handle
 * decodes the datagram, checks version and community, and looks names up in the table: Get and Set
 * by exact text, GetNext and GetBulk by numeric order. Values are produced as text when a request
 * asks for them, from the controller or from the strings the agent keeps itself. A Set writes back
 * to those same two places, so later requests see the change. Each call also yields an event text,
 * even when no reply is due.
 */
#include "sim/snmp_agent.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <vector>

#include "snmp/snmp_get_set.h"
#include "snmp/snmp_message.h"

namespace sim {
namespace {

// Applies to strings written by a Set: 255 octets are accepted, 256 give kWrongLength.
constexpr std::size_t kMaxStringLength = 255;
constexpr int kMostRepetitions = 100;  // a reply stays far below a datagram's size

// Ties a table row to its value: value_of in Handle needs a case for every kind, and the Set
// switch one for every writable kind, because its default leaves the value unchanged.
enum class Kind { Descr, ObjectId, UpTime, Contact, Name, Location, Services, Model, Firmware,
                  Mac, Temperature, Counter, Output };

struct MibObject {
  std::string oid;
  // The OID as numbers, for ordering: as text, "1.10" would sort before "1.2".
  std::vector<std::uint32_t> components;
  std::int32_t type;
  bool writable;
  Kind kind;
  // Zero-based bit number in the controller's outputs; the OID carries this number plus one.
  int output = 0;  // for Kind::Output
};

// Splits at the dots, so "1.3.6" gives {1, 3, 6}. A part that does not start with a digit or
// exceeds 32 bits leaves value at 0, a trailing dot adds nothing, and empty text gives an empty
// vector.
std::vector<std::uint32_t> Components(std::string_view oid) {
  std::vector<std::uint32_t> components;
  while (!oid.empty()) {
    const std::size_t dot = oid.find('.');
    const std::string_view part = oid.substr(0, std::min(dot, oid.size()));
    std::uint32_t value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    components.push_back(value);
    if (dot == std::string_view::npos) break;
    oid.remove_prefix(dot + 1);
  }
  return components;
}

// Built on the first call and constant from then on, so the pointers that Find returns stay valid
// for the rest of the program.
const std::vector<MibObject>& Mib() {
  static const std::vector<MibObject> mib = [] {
    std::vector<MibObject> objects;
    const auto add = [&objects](std::string oid, std::int32_t type, bool writable, Kind kind,
                                int output = 0) {
      objects.push_back({oid, Components(oid), type, writable, kind, output});
    };
    const std::string enterprise(kEnterpriseOid);
    add("1.3.6.1.2.1.1.1.0", snmp::kTypeOctetString, false, Kind::Descr);
    add("1.3.6.1.2.1.1.2.0", snmp::kTypeOid, false, Kind::ObjectId);
    add("1.3.6.1.2.1.1.3.0", snmp::kTypeTimeTicks, false, Kind::UpTime);
    add("1.3.6.1.2.1.1.4.0", snmp::kTypeOctetString, true, Kind::Contact);
    add("1.3.6.1.2.1.1.5.0", snmp::kTypeOctetString, true, Kind::Name);
    add("1.3.6.1.2.1.1.6.0", snmp::kTypeOctetString, true, Kind::Location);
    add("1.3.6.1.2.1.1.7.0", snmp::kTypeInteger, false, Kind::Services);
    add(enterprise + ".1.1.0", snmp::kTypeOctetString, false, Kind::Model);
    add(enterprise + ".1.2.0", snmp::kTypeOctetString, false, Kind::Firmware);
    add(enterprise + ".1.3.0", snmp::kTypeOctetString, false, Kind::Mac);
    add(enterprise + ".3.1.0", snmp::kTypeInteger, false, Kind::Temperature);
    add(enterprise + ".3.2.0", snmp::kTypeCounter, false, Kind::Counter);
    for (int output = 0; output < kOutputCount; ++output) {
      add(enterprise + ".5.1." + std::to_string(output + 1) + ".0", snmp::kTypeInteger, true,
          Kind::Output, output);
    }
    // GetNext and GetBulk search this table with upper_bound, which needs this order. Vectors
    // compare number by number with a prefix first, which is the order of OIDs.
    std::sort(objects.begin(), objects.end(),
              [](const MibObject& a, const MibObject& b) { return a.components < b.components; });
    return objects;
  }();
  return mib;
}

// Compares the whole text, so a name without its final ".0" or with an extra arc gives nullptr.
const MibObject* Find(std::string_view oid) {
  for (const MibObject& object : Mib()) {
    if (object.oid == oid) return &object;
  }
  return nullptr;
}

// An OID that names an object of this agent, but not its one instance ".0".
bool IsOtherInstance(std::string_view oid) {
  const std::vector<std::uint32_t> asked = Components(oid);
  for (const MibObject& object : Mib()) {
    // Without the final 0 the rest is compared as a prefix: 1.3.6.1.2.1.1.5 and 1.3.6.1.2.1.1.5.3
    // both match the name object, while the shorter 1.3.6.1.2.1.1 matches none. The exact instance
    // would match too, so callers try Find first.
    const auto column = std::span(object.components).first(object.components.size() - 1);
    if (asked.size() >= column.size() && std::equal(column.begin(), column.end(), asked.begin())) {
      return true;
    }
  }
  return false;
}

// The status's name in the simulator's event lines; "error" past the standard's table.
const char* ErrorName(std::int32_t status) {
  const char* name = snmp::ErrorStatusName(status);
  return name != nullptr ? name : "error";
}

}  // namespace

// Controller and communities are held by reference and must outlive the agent. The host name is
// copied, so a Set of the name leaves controller.hostname as it was.
SnmpAgent::SnmpAgent(Controller& controller, const SnmpCommunities& communities)
    : controller_(controller),
      communities_(communities),
      contact_("desk@kovraf-sim"),
      name_(controller.hostname),
      location_("Desk") {}

SnmpAgent::Answer SnmpAgent::Handle(std::string_view datagram, Clock::duration since_start) {
  snmp::SnmpMessage request;
  if (!request.Decode(datagram) || request.Version != snmp::kVersion2c) {
    return {{}, "SNMP dropped: not an SNMP v2c message"};
  }
  // The write community may read as well. A Set with the read community also passes here and is
  // refused later with a noAccess reply, whereas an unknown community gets no reply.
  const bool may_read =
      request.Community == communities_.read || request.Community == communities_.write;
  if (!may_read) return {{}, "SNMP dropped: unknown community"};

  // Read once per request, so all varbinds of a reply describe the same moment.
  const LiveValues live = ReadLiveValues(controller_, since_start);
  const auto value_of = [&](const MibObject& object) -> std::string {
    switch (object.kind) {
      case Kind::Descr:
        return "Simulated I/O controller " + controller_.model + ", firmware " + controller_.firmware;
      case Kind::ObjectId: return std::string(kEnterpriseOid);
      case Kind::UpTime: return std::to_string(live.uptime_centiseconds);
      case Kind::Contact: return contact_;
      case Kind::Name: return name_;
      case Kind::Location: return location_;
      case Kind::Services: return "72";
      case Kind::Model: return controller_.model;
      case Kind::Firmware: return controller_.firmware;
      case Kind::Mac: return controller_.mac;
      case Kind::Temperature: return std::to_string(TemperatureTenths(live.temperature));
      case Kind::Counter: return std::to_string(live.counter);
      // Moves the output's bit to the lowest place: with outputs at binary 0100, output 2 gives
      // "1" and output 1 gives "0".
      case Kind::Output: return (controller_.outputs >> object.output) & 1 ? "1" : "0";
    }
    return {};
  };

  snmp::SnmpMessage response;
  response.Version = request.Version;
  response.Community = request.Community;
  response.PDUType = snmp::kPduResponse;
  // The manager pairs the reply with its request by this ID.
  response.ID = request.ID;
  std::string verb;

  // The object after `oid`, or endOfMibView.
  const auto add_next = [&](const std::string& oid) {
    // Finds the first object strictly after the key, which need not exist itself: 1.3.6.1.2.1.1
    // leads to 1.3.6.1.2.1.1.1.0, and that one to 1.3.6.1.2.1.1.2.0.
    const auto after = std::upper_bound(Mib().begin(), Mib().end(), Components(oid),
                                        [](const std::vector<std::uint32_t>& key,
                                           const MibObject& o) { return key < o.components; });
    if (after == Mib().end()) {
      // Past the last object the asked OID is echoed, and false tells GetBulk that this column has
      // ended.
      response.AddVarbind(oid, {}, snmp::kTypeEndOfMibView);
      return false;
    }
    response.AddVarbind(after->oid, value_of(*after), after->type);
    return true;
  };

  if (request.PDUType == snmp::kPduGetRequest || request.PDUType == snmp::kPduGetNextRequest) {
    const bool next = request.PDUType == snmp::kPduGetNextRequest;
    verb = next ? "GetNext" : "Get";
    for (int i = 0; i < request.VarbindCount(); ++i) {
      const std::string& oid = request.VarbindAt(i)->OID;
      if (next) {
        add_next(oid);
      } else if (const MibObject* object = Find(oid)) {
        response.AddVarbind(object->oid, value_of(*object), object->type);
      } else {
        // In v2c a missing name is marked in its own varbind, so the other varbinds of the Get are
        // still answered.
        response.AddVarbind(oid, {}, IsOtherInstance(oid) ? snmp::kTypeNoSuchInstance
                                                          : snmp::kTypeNoSuchObject);
      }
    }
  } else if (request.PDUType == snmp::kPduGetBulkRequest) {
    // RFC 3416 4.2.3: the first non-repeaters varbinds once, the rest max-repetitions times,
    // each repetition following the one before; a column that has ended stays ended.
    verb = "GetBulk";
    const int count = request.VarbindCount();
    // In a GetBulk the error fields carry non-repeaters and max-repetitions. Both come from the
    // sender, so negative numbers become 0 and non-repeaters cannot exceed the varbinds present.
    // With 3 varbinds, 1 non-repeater and 2 repetitions, the reply holds up to 1 + 2 * 2 = 5
    // varbinds.
    const int non_repeaters = std::clamp(request.ErrorStatus, 0, count);
    const int repetitions = std::clamp(request.ErrorIndex, 0, kMostRepetitions);
    for (int i = 0; i < non_repeaters; ++i) add_next(request.VarbindAt(i)->OID);
    // For each repeating column, the OID from which its next round continues.
    std::vector<std::string> last;
    for (int i = non_repeaters; i < count; ++i) last.push_back(request.VarbindAt(i)->OID);
    for (int round = 0; round < repetitions && !last.empty(); ++round) {
      bool any = false;
      for (std::string& oid : last) {
        // add_next must stand left of the ||: on the right it would be skipped once one column had
        // succeeded, and the others would lose their varbind in that round.
        any = add_next(oid) || any;
        oid = response.VarbindAt(response.VarbindCount() - 1)->OID;
      }
      // Once every column has ended, further rounds would only repeat endOfMibView.
      if (!any) break;
    }
  } else if (request.PDUType == snmp::kPduSetRequest) {
    verb = "Set";
    const bool may_write = request.Community == communities_.write;
    // First pass: checks only, stopping at the first varbind that fails.
    for (int i = 0; i < request.VarbindCount() && response.ErrorStatus == kNoError; ++i) {
      const snmp::Varbind& varbind = *request.VarbindAt(i);
      const MibObject* object = Find(varbind.OID);
      std::int32_t status = kNoError;
      // The order decides which status is reported: without write access it is noAccess even for
      // an OID that does not exist.
      if (!may_write) {
        status = kNoAccess;
      } else if (object == nullptr || !object->writable) {
        status = kNotWritable;
      } else if (varbind.ValueType != object->type) {
        status = kWrongType;
      } else if (object->type == snmp::kTypeOctetString && varbind.Value.size() > kMaxStringLength) {
        status = kWrongLength;
      } else if (object->kind == Kind::Output && varbind.Value != "0" && varbind.Value != "1") {
        status = kWrongValue;
      }
      if (status != kNoError) {
        response.ErrorStatus = status;
        // Error indexes count varbinds from 1; 0 points at none.
        response.ErrorIndex = i + 1;
      }
    }
    // A Set is all or nothing: values change only when every varbind can be written.
    for (int i = 0; i < request.VarbindCount() && response.ErrorStatus == kNoError; ++i) {
      const snmp::Varbind& varbind = *request.VarbindAt(i);
      // Find cannot give nullptr here, since the first pass ends with an error status for an
      // unknown OID. If an OID occurs twice, the later varbind wins.
      const MibObject& object = *Find(varbind.OID);
      switch (object.kind) {
        case Kind::Contact: contact_ = varbind.Value; break;
        case Kind::Name: name_ = varbind.Value; break;
        case Kind::Location: location_ = varbind.Value; break;
        case Kind::Output: {
          // Output 2 gives the mask 0x04; its complement 0xFB clears that bit and keeps the other
          // seven.
          const auto bit = static_cast<std::uint8_t>(1u << object.output);
          if (varbind.Value == "1") controller_.outputs |= bit;
          else controller_.outputs &= static_cast<std::uint8_t>(~bit);
          break;
        }
        default: break;
      }
    }
    // The reply to a Set repeats the request's varbinds, whether it succeeded or failed.
    for (int i = 0; i < request.VarbindCount(); ++i) {
      const snmp::Varbind& varbind = *request.VarbindAt(i);
      response.AddVarbind(varbind.OID, varbind.Value, varbind.ValueType);
    }
  } else {
    return {{}, "SNMP dropped: PDU type " + std::to_string(request.PDUType) + " not served"};
  }

  // Gives, for example, "SNMP Set 1.3.6.1.2.1.1.1.0: notWritable".
  std::string event = "SNMP " + verb;
  for (int i = 0; i < request.VarbindCount(); ++i) event += " " + request.VarbindAt(i)->OID;
  event += std::string(": ") + ErrorName(response.ErrorStatus);
  return {response.Encode(), std::move(event)};
}

}  // namespace sim
