// Where the collector's receivers hand what they decoded: a log line for each, the pushes to
// the main thread (they may feed rows), and both to the outlets that count or carry events.
#pragma once

#include <vector>

#include "collect/collect_log.h"
#include "collect/collector_inbox.h"
#include "komumikacna/events/event_sink.h"

namespace collect {

// "trap from 127.0.0.2:161: SNMPv2c, 1.3.6.1.4.1.38783.0.1, 3 varbinds"
std::string TrapLine(const komumikacna::TrapRecord& trap);

class CollectorEvents final : public komumikacna::EventSink {
 public:
  // The outlets must outlive this sink.
  CollectorEvents(Log& log, CollectorInbox& inbox, std::vector<komumikacna::EventSink*> outlets);

  void Add(const komumikacna::TrapRecord& trap) override;
  void Add(const komumikacna::PushRecord& push) override;

 private:
  Log& log_;
  CollectorInbox& inbox_;
  std::vector<komumikacna::EventSink*> outlets_;
};

}  // namespace collect
