/*
 * Runs one request at a time over a UDP socket that is bound and connected on the first send.
 * Exchange takes a step from the requester, sends the datagram it holds and lets Await turn an
 * incoming datagram into the next step, looping while that step is again a send. The requester
 * context belongs to the session, so what it holds carries over from one exchange to the next.
 */
#include "snmp/snmp_session.h"

#include <algorithm>
#include <random>
#include <utility>

#include "net/clock.h"

namespace snmp {
namespace {

std::int32_t FirstId(ReplyPairing pairing) {
  if (pairing == ReplyPairing::FirstResponse) return 1;
  std::random_device random;
  // The mask keeps 30 bits, so the first id lies between 1 and 1073741824 and leaves as much room
  // again before a 32-bit integer overflows.
  return static_cast<std::int32_t>(random() & 0x3FFFFFFF) + 1;
}

// Lets the constructor fill the list inside its initialisers, before the context is built on it.
// This relies on users_ and credentials_ being declared ahead of context_.
UsmUserList& ListOf(UsmUserList& list, const UsmUser& user) {
  list.Set({user});
  return list;
}

}  // namespace

SnmpSession::SnmpSession(std::string host, std::string port, SnmpCredentials credentials,
                         int timeout_ms, ReplyPairing pairing)
    : host_(std::move(host)),
      port_(std::move(port)),
      credentials_(std::move(credentials)),
      timeout_ms_(timeout_ms),
      pairing_(pairing),
      context_(ListOf(users_, credentials_.user), FirstId(pairing)) {}

std::string SnmpSession::Send(const std::string& datagram) {
  if (!connected_) {
    // "0.0.0.0" with port 0 leaves both choices to the system.
    if (!socket_.Bind("0.0.0.0", "0") || !socket_.Connect(host_, port_)) {
      return "cannot send to " + host_ + ":" + port_ + " (" + socket_.LastErrorText() + ")";
    }
    connected_ = true;
  }
  if (!socket_.Send(datagram)) return "cannot send (" + socket_.LastErrorText() + ")";
  return {};
}

std::string SnmpSession::Exchange(const SnmpMessage& query, SnmpMessage& reply) {
  SnmpRequester requester(context_, host_ + ":" + port_, credentials_, query, pairing_);
  SnmpStep step = requester.Start(net::TickMs());
  while (step.kind == SnmpStep::Kind::Send) {
    if (std::string failure = Send(step.datagram); !failure.empty()) return failure;
    step = Await(requester, reply);
  }
  return step.kind == SnmpStep::Kind::Failed ? step.failure : std::string();
}

SnmpStep SnmpSession::Await(SnmpRequester& requester, SnmpMessage& reply) {
  SnmpStep failed;
  failed.kind = SnmpStep::Kind::Failed;
  host_ip_ = "0.0.0.0";
  // Each datagram sent gets a full timeout of its own: at 5000 ms, an exchange of two rounds can
  // last about 10 seconds.
  const std::int64_t deadline = net::TickMs() + timeout_ms_;
  constexpr std::int64_t kStopCheckMs = 50;
  for (;;) {
    const std::int64_t left = deadline - net::TickMs();
    if (left <= 0) {
      failed.failure = requester.NoReplyText(timeout_ms_);
      return failed;
    }
    if (stop_.stop_requested()) {
      failed.failure = "stopped";
      return failed;
    }
    if (!socket_.ReceiveDatagram(static_cast<int>(std::min(left, kStopCheckMs)), buffer_)) {
      if (pairing_ == ReplyPairing::FirstResponse &&
          socket_.LastError() != net::kErrTimeout) {
        failed.failure = "cannot receive (" + socket_.LastErrorText() + ")";
        return failed;
      }
      continue;
    }
    host_ip_ = socket_.SenderAddress();
    if (!reply.Decode(buffer_, &context_.Keys())) {
      failed.failure = "reply not readable: " + reply.DecodeFailure;
      return failed;
    }
    // A Wait step means this datagram did not settle the matter. Listening goes on to the same
    // deadline, so stray datagrams cannot prolong it.
    SnmpStep step = requester.Receive(reply, net::TickMs());
    if (step.kind != SnmpStep::Kind::Wait) return step;
  }
}

}  // namespace snmp
