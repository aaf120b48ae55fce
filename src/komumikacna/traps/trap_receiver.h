// The SNMP trap receiver: a worker that listens on one UDP port of every local IPv4 address,
// shows a readable block for every datagram that arrives and hands each decoded notification
// to its owner's outlet. It answers only while AnswerInforms is on: informs with their
// response and, under SNMPv3, a sender that discovers its engine or is out of time with a
// report; otherwise it never sends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/ui_channel.h"
#include "snmp/inform_answer.h"
#include "snmp/local_engine.h"
#include "snmp/mib/mib_database.h"
#include "snmp/snmp_message.h"

namespace komumikacna {

// Port the next receiver binds, as text; the Start action writes it before it starts the worker.
extern SharedText TrapPortText;

// The OID whose value becomes the block's Timestamp line.
inline constexpr char kSysUpTimeOid[] = "1.3.6.1.2.1.1.3.0";

// The "Timestamp: " line for a sysUpTime.0 value text: hundredths of a second as
// "14d 06:56:07" (hundredths dropped). Nothing when the count is 0; a text that is not a
// decimal number counts 0 but still gives the line.
std::optional<std::string> UpTimeLine(std::string_view value_text);

// One datagram as it came off the socket.
struct TrapDatagram {
  std::string_view bytes;
  std::string_view sender_address;
  int sender_port = 0;
};

// A notification the receiver posts to the window.
struct TrapPost {
  NotifyCode code;
  std::string text;
  friend bool operator==(const TrapPost&, const TrapPost&) = default;
};

// The line that follows an SNMPv3 message's Context Name / User Name line, for example
// "Security: authPriv (SHA-256, AES-128), authenticated".
std::string SecurityLine(const snmp::SnmpMessage& record);
// The same without its "Security: " label.
std::string SecurityWords(const snmp::SnmpMessage& record);

// How the receiver answers, when it does: the engine it speaks as, the tick the answer is
// made at, and what DatagramPosts made of the datagram.
struct Answering {
  snmp::LocalEngine* engine = nullptr;
  std::int64_t now_ms = 0;
  snmp::InformAnswer answer;
};

// Everything the receiver posts for one datagram, in order: the debug lines (when `debug`),
// then the block for the trap log and the status summary, or the NOT Decoded line with the
// reason. SNMPv3 messages are checked with the users' keys from `keys` (none: no user). The
// block's lines travel as one text joined by CR LF: the trap log shows them as the same
// lines, and a flood costs the window two notifications per trap instead of one per line.
// `stamp` is the local time stamp with its TAB. `record` is the receiver's own record. A
// decoded notification also goes to `outlet`, when there is one, before its block is made.
// With `answering`, the answer to the decoded message is made into it; a message refused with
// a report (a discovery probe, or an inform another engine's or out of time) is shown but is
// no notification for the outlet. With `names`, the block names its notification on a line
// after its header lines, and each varbind's line ends with the name and the value as the
// modules read it.
std::vector<TrapPost> DatagramPosts(snmp::SnmpMessage& record, const TrapDatagram& datagram,
                                    std::string_view stamp, bool debug,
                                    snmp::UsmKeySource* keys = nullptr,
                                    EventSink* outlet = nullptr, Answering* answering = nullptr,
                                    const snmp::mib::Database* names = nullptr);

class TTrapTH {
 public:
  // Takes TrapPortText as it is now. Decoded notifications also go to `outlet`, if any.
  // Informs are answered as `engine`; without one, as this run's engine, made when the first
  // answer needs it.
  explicit TTrapTH(std::shared_ptr<EventSink> outlet = nullptr,
                   std::shared_ptr<snmp::LocalEngine> engine = nullptr);
  TTrapTH(const TTrapTH&) = delete;
  TTrapTH& operator=(const TTrapTH&) = delete;
  // Posts TrapServerIdle, so the Start button and the port come back when the receiver is gone.
  ~TTrapTH();

  void Execute(std::stop_token stop);

 private:
  std::string port_;
  std::shared_ptr<EventSink> outlet_;
  std::shared_ptr<snmp::LocalEngine> engine_;
};

}  // namespace komumikacna
