/*
 * Carries the SNMP polls of all rows over one UDP socket. Start builds a requester for a poll, and
 * Follow acts on each step it returns: send and file the poll under its request id, keep waiting,
 * or end it through PollEnds. Ready matches replies to filed polls by that id, and Expire ends
 * those past their deadline. A poll is in polls_ only while it waits for a reply.
 */
#include "komumikacna/watch/snmp_exchange.h"

#include <algorithm>
#include <utility>

#include "komumikacna/watch/snmp_poll.h"
#include "snmp/usm_users.h"

namespace komumikacna::watch {
namespace {

std::int64_t TickMs(PollTime now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

std::string UserText(const std::string& user) { return "SNMPv3 user \"" + user + "\""; }

// The agent and user whose engine a v3 Get uses.
std::string AgentOf(const WatchRequest& request) {
  return request.host + ":" + std::to_string(request.port) + " " + request.snmp.user;
}

}  // namespace

SnmpExchange::SnmpExchange(PollEnds& ends) : ends_(ends), context_(snmp::SnmpV3Users(), 1) {
  // Port 0 lets the system choose a free one. The socket must not block, since one thread serves
  // every exchange.
  if (socket_.Bind("0.0.0.0", "0")) socket_.SetNonBlocking();
}

void SnmpExchange::Start(const PollTicket& ticket, const WatchRequest& request,
                         const sockaddr_in& remote, PollTime now) {
  snmp::SnmpCredentials credentials;
  credentials.version = request.snmp.version;
  credentials.community = request.snmp.community;
  if (request.snmp.version == snmp::kVersion3) {
    std::optional<snmp::UsmUser> user = snmp::SnmpV3Users().Find(request.snmp.user);
    if (!user) {
      // The poll ends here before it was ever filed; the caller has already reserved its slot, and
      // End gives that back.
      ends_.End(ticket, PollOutcome::Error(UserText(request.snmp.user) +
                                           " is not among this run's users"));
      return;
    }
    credentials.user = std::move(*user);
  } else if (request.snmp.version != snmp::kVersion1 &&
             request.snmp.version != snmp::kVersion2c) {
    ends_.End(ticket, PollOutcome::Error("SNMP version not supported by the watch"));
    return;
  }
  Poll poll{ticket, remote, request.snmp.user,
            snmp::SnmpRequester(context_, AgentOf(request), std::move(credentials),
                                SnmpPollQuery(request))};
  const snmp::SnmpStep step = poll.requester.Start(TickMs(now));
  Follow(std::move(poll), step);
}

void SnmpExchange::Follow(Poll poll, const snmp::SnmpStep& step) {
  using Kind = snmp::SnmpStep::Kind;
  using Cause = snmp::SnmpStep::Cause;
  switch (step.kind) {
    case Kind::Send:
      if (!socket_.SendTo(step.datagram, poll.remote)) {
        ends_.End(poll.ticket, PollOutcome::Error(socket_.LastErrorText()));
        return;
      }
      // The id is read anew on each send, because a requester may need more than one exchange and
      // the poll must be found under the id now awaited.
      polls_.emplace(poll.requester.RequestId(), std::move(poll));
      return;
    case Kind::Done:
      // reply_ still holds the message Ready has just decoded, so it must not be overwritten
      // between Receive and this point.
      ends_.End(poll.ticket, SnmpPollOutcome(reply_));
      return;
    case Kind::Failed:
      ends_.End(poll.ticket, PollOutcome::Error(step.cause == Cause::Report
                                                    ? UserText(poll.user) + ": " + step.failure
                                                : step.cause == Cause::NoKeys
                                                    ? "no keys for " + UserText(poll.user)
                                                    : step.failure));
      return;
    case Kind::Wait:
      polls_.emplace(poll.requester.RequestId(), std::move(poll));
      return;
  }
}

bool SnmpExchange::Ready(short /*events*/, PollTime now) {
  // The cap keeps a flood of datagrams from holding up the loop's other work; what is left stays
  // in the socket for the next turn.
  for (int taken = 0; taken < 4096 && socket_.ReceiveDatagram(0, datagram_); ++taken) {
    if (!reply_.Decode(datagram_, &context_.Keys())) continue;
    const auto found = polls_.find(reply_.ID);
    if (found == polls_.end()) continue;  // late, or not ours
    const snmp::SnmpStep step = found->second.requester.Receive(reply_, TickMs(now));
    if (step.kind == snmp::SnmpStep::Kind::Wait) continue;
    // The poll leaves the map before Follow, which may file it again under another id; the
    // insertion could also invalidate the iterator.
    Poll poll = std::move(found->second);
    polls_.erase(found);
    Follow(std::move(poll), step);
  }
  return false;
}

std::optional<PollTime> SnmpExchange::Deadline() const {
  std::optional<PollTime> earliest;
  for (const auto& [id, poll] : polls_) {
    if (!earliest || poll.ticket.deadline < *earliest) earliest = poll.ticket.deadline;
  }
  return earliest;
}

bool SnmpExchange::Expire(PollTime now) {
  std::erase_if(polls_, [&](const auto& entry) {
    const PollTicket& ticket = entry.second.ticket;
    if (ticket.deadline > now) return false;
    // End is called in the middle of the walk over polls_, so it must not start another SNMP poll
    // from within.
    ends_.End(ticket, TimeoutOutcome(ticket));
    return true;
  });
  return false;
}

}  // namespace komumikacna::watch
