// A poll under way, as the poller's event loop sees it whatever its protocol: the socket to
// wait on and for what, when it must be looked at again, and what to do when its socket is
// ready or its time is up. Its end goes to PollEnds, the one place that frees its device's slot
// and reports its sample.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "komumikacna/watch/device_slots.h"
#include "komumikacna/watch/poll_outcome.h"
#include "komumikacna/watch/watch_request.h"
#include "net/socket.h"

namespace komumikacna::watch {

using PollTime = std::chrono::steady_clock::time_point;

// Whose poll it is, for its sample and its device's slot.
struct PollTicket {
  std::uint32_t row = 0;
  DeviceSlots::DeviceId device = 0;
  std::int32_t late_us = 0;  // how late it started against its turn
  int timeout_ms = 1000;
  PollTime deadline;
};

// "timeout: no reply within N ms", the outcome of a poll whose deadline passed.
inline PollOutcome TimeoutOutcome(const PollTicket& ticket) {
  return PollOutcome::Error("timeout: no reply within " + std::to_string(ticket.timeout_ms) +
                            " ms");
}

class PollEnds {
 public:
  // The row's request as it stands now: a reply is read by the row's current format and word
  // order, which may have changed while it was on its way. Null for a row that is gone.
  virtual const WatchRequest* CurrentRequest(std::uint32_t row) const = 0;
  // The device's slot is freed and the sample reported.
  virtual void End(const PollTicket& ticket, const PollOutcome& outcome) = 0;
  // The sample reported; the connection kept idle, with its slot, for the device's next read.
  virtual void EndKeeping(const PollTicket& ticket, const PollOutcome& outcome, std::uint16_t port,
                          net::TcpClient connection) = 0;

 protected:
  ~PollEnds() = default;
};

class PollExchange {
 public:
  virtual ~PollExchange() = default;
  virtual int Descriptor() const = 0;
  virtual short Events() const = 0;
  // When Expire must be called at the latest; nothing while nothing can expire.
  virtual std::optional<PollTime> Deadline() const = 0;
  // The socket is ready with `events`. True when the exchange has ended.
  virtual bool Ready(short events, PollTime now) = 0;
  // Ends what is past its deadline at `now`. True when the exchange has ended.
  virtual bool Expire(PollTime now) = 0;
};

}  // namespace komumikacna::watch
