#include "collect/collector_events.h"

#include <string>
#include <utility>

namespace collect {
namespace {

const char* VersionName(std::int32_t version) {
  switch (version) {
    case 0: return "SNMPv1";
    case 1: return "SNMPv2c";
    case 3: return "SNMPv3";
    default: return "SNMP";
  }
}

}  // namespace

std::string TrapLine(const komumikacna::TrapRecord& trap) {
  std::string line = "trap from " + std::string(trap.agent) + ':' +
                     std::to_string(trap.agent_port) + ": " + VersionName(trap.version);
  if (trap.version == 3) line += " user \"" + std::string(trap.user_name) + '"';
  if (!trap.trap_oid.empty()) line += ", " + std::string(trap.trap_oid);
  line += ", " + std::to_string(trap.varbinds.size()) + " varbinds";
  return line;
}

CollectorEvents::CollectorEvents(Log& log, CollectorInbox& inbox,
                                 std::vector<komumikacna::EventSink*> outlets)
    : log_(log), inbox_(inbox), outlets_(std::move(outlets)) {}

void CollectorEvents::Add(const komumikacna::TrapRecord& trap) {
  if (log_.Shows(LogLevel::Info)) log_.Write(LogLevel::Info, TrapLine(trap));
  for (komumikacna::EventSink* outlet : outlets_) outlet->Add(trap);
}

void CollectorEvents::Add(const komumikacna::PushRecord& push) {
  if (log_.Shows(LogLevel::Info)) {
    log_.Write(LogLevel::Info, "push from " + std::string(push.sender) + ": device \"" +
                                   std::string(push.device) + "\", " +
                                   std::to_string(push.body.size()) + " bytes");
  }
  for (komumikacna::EventSink* outlet : outlets_) outlet->Add(push);
  inbox_.AddPush({std::string(push.device), std::string(push.body)});
}

}  // namespace collect
