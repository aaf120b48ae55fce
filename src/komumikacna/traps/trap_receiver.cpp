/*
 * Binds a UDP port and, until a stop is requested, turns each datagram into posts for the window.
 * TTrapTH::Execute sets up the socket and hands it to ShowDatagrams, which takes one datagram at a
 * time through DatagramPosts: decode, make the answer if wanted, feed the outlet, then build the
 * texts. The posts go to the window first and the answer to the sender after them. One SnmpMessage
 * and one key cache serve the whole loop, so all of this must stay on the receiver's thread.
 */
#include "komumikacna/traps/trap_receiver.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "komumikacna/server_failure.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/traps/trap_names.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/clock.h"
#include "net/socket.h"
#include "snmp/notification_oid.h"
#include "snmp/snmp_ber.h"
#include "snmp/snmp_requester.h"  // ReportText
#include "snmp/time_ticks.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_users.h"

namespace komumikacna {

using namespace snmp;
using enum NotifyCode;

SharedText TrapPortText{"162"};

namespace {

// Bounds how long a stop request waits while no datagram comes.
constexpr int kReceiveWaitMs = 100;
// Room for a burst of traps while the thread is busy with one; the system may grant less.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

// A decimal integer with an optional sign, as NumberFromText reads one.
bool IsDecimalNumber(std::string_view text) {
  // Takes off one sign at most, and digits must remain: "+12" passes, while "-", "" and "--1" do
  // not.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The engine of this run, for receivers whose owner gives none: one for the whole run, so that
// a receiver started again keeps the engine its senders have learnt.
LocalEngine& RunEngine() {
  // Made by the first call and held until the program ends, so the reference stays valid for every
  // receiver of the run.
  static const std::shared_ptr<LocalEngine> engine = LocalEngine::ForThisRun();
  return *engine;
}

// Sends the answer DatagramPosts made back to the datagram's sender, from the socket that
// received it.
void SendAnswer(net::UdpSocket& socket, const TrapDatagram& datagram, const InformAnswer& answer) {
  sockaddr_in sender{};
  std::string error;
  const std::string port = std::to_string(datagram.sender_port);
  // An answer that cannot be addressed or sent is given up here without a retry, and the debug
  // lines below are written only after SendTo succeeded.
  if (net::Resolve(datagram.sender_address, port, sender, error) != 0) return;
  if (!socket.SendTo(answer.datagram, sender) || !DebugLog) return;
  const std::string peer = std::string(datagram.sender_address) + ":" + port;
  if (answer.kind == InformAnswer::Kind::Response) {
    PostDebugLine("Answered inform from " + peer);
  } else {
    PostDebugLine("Answered " + peer + " with a report: " + ReportText(answer.report));
  }
}

void ShowDatagrams(net::UdpSocket& socket, const std::string& port, EventSink* outlet,
                   LocalEngine* owner_engine, const std::stop_token& stop) {
  const std::string listening = "SNMP Trap listening at UDP port " + port;
  if (DebugLog) PostUiText(listening, TrapLogSet);
  PostUiText(listening, StatusText);
  SnmpMessage record;
  UsmKeyCache keys(SnmpV3Users());
  std::string datagram;
  while (!stop.stop_requested()) {
    if (!socket.ReceiveDatagram(kReceiveWaitMs, datagram)) continue;
    const std::string sender = socket.SenderAddress();
    // Only views `datagram` and `sender`: both must stay unchanged until SendAnswer has read the
    // address.
    const TrapDatagram received{datagram, sender, socket.SenderPort()};
    Answering answering;
    // Read once per datagram, so that the engine set here and the pointer passed to DatagramPosts
    // agree even if the setting is switched in between; otherwise an Answering could arrive there
    // with a null engine.
    const bool answers = AnswerInforms;
    if (answers) {
      answering.engine = owner_engine != nullptr ? owner_engine : &RunEngine();
      answering.now_ms = net::TickMs();
    }
    // Holding the pointer keeps the database alive while DatagramPosts uses the raw one, even if
    // the window sets another meanwhile.
    const snmp::mib::DatabasePtr names = TrapNames();  // null unless "Show MIB Names"
    for (const TrapPost& post :
         DatagramPosts(record, received, net::TimeStamp() + '\t', DebugLog, &keys, outlet,
                       answers ? &answering : nullptr, names.get())) {
      PostUiText(post.text, post.code);
    }
    if (answering.answer.kind != InformAnswer::Kind::None) {
      SendAnswer(socket, received, answering.answer);
    }
  }
}

// The trap log's block for one notification. The line break in front leaves an empty line
// between the blocks of successive datagrams. With `names`, what the modules call the
// notification and its values is added.
std::string TrapBlock(const TrapRecord& trap, std::string_view stamp, std::string_view length,
                      const snmp::mib::Database* names) {
  std::string block = "\r\n" + std::string(stamp) + "Trap v." + std::to_string(trap.version) +
                      " from: " + std::string(trap.agent) + ":" +
                      std::to_string(trap.agent_port) + "\tLength: " + std::string(length);
  // The break goes before each line, not after it, so the block ends without one and the text from
  // NamedValue can be appended straight to the varbind line just added.
  const auto add_line = [&block](std::string_view line) { block.append("\r\n").append(line); };
  if (trap.version > 2) {  // SNMPv3; any other version shows its community
    add_line("Context Name: " + std::string(trap.context_name) +
             "\tUser Name: " + std::string(trap.user_name));
    add_line("Security: " + std::string(trap.security));
  } else {
    add_line("Community: " + std::string(trap.community));
  }
  if (names != nullptr && !trap.trap_oid.empty()) {
    add_line(NotificationLine(*names, trap.trap_oid));
  }
  for (const Varbind& varbind : trap.varbinds) {
    // sysUpTime.0 is shown as a Timestamp line in place of its MIB line; with a count of 0 it gets
    // neither.
    if (varbind.OID == kSysUpTimeOid) {
      if (const auto line = UpTimeLine(varbind.Value)) add_line(*line);
    } else {
      add_line("MIB: " + varbind.OID + "\tData: " + varbind.Value);
      if (names != nullptr) block += NamedValue(*names, varbind);
    }
  }
  return block;
}

}  // namespace

std::optional<std::string> UpTimeLine(std::string_view value_text) {
  std::uint32_t ticks = 0;
  if (IsDecimalNumber(value_text)) {
    // For example "123456700" hundredths are 1234567 seconds: 14 days take 1209600, and the other
    // 24967 are 06:56:07. A text that is no number skips this branch, so its 0 is not caught by
    // the test below and still gives a line.
    ticks = static_cast<std::uint32_t>(NumberFromText(value_text));
    if (ticks == 0) return std::nullopt;
  }
  return "Timestamp: " + TimeTicksText(ticks);
}

std::string SecurityLine(const SnmpMessage& record) { return "Security: " + SecurityWords(record); }

std::string SecurityWords(const SnmpMessage& record) {
  std::string line;
  switch (record.Flags) {
    case SecurityLevel::NoAuthNoPriv:
      line += "noAuthNoPriv";
      break;
    case SecurityLevel::AuthNoPriv:
      line += "authNoPriv";
      break;
    case SecurityLevel::AuthPriv:
      line += "authPriv";
      break;
  }
  // The privacy algorithm is named only inside the brackets that the authentication algorithm
  // opens: with VerifiedWith alone the text reads like "authNoPriv (SHA-256)", and without it no
  // algorithm is shown at all.
  if (record.VerifiedWith) {
    line.append(" (").append(AuthName(*record.VerifiedWith));
    if (record.DecryptedWith) line.append(", ").append(PrivName(*record.DecryptedWith));
    line += ")";
  }
  // There is no default case: an outcome not named here falls through to the last return, which
  // gives the level and algorithms without a verdict.
  switch (record.Security) {
    case UsmOutcome::NotAuthenticated:
      return line + ", not authenticated";
    case UsmOutcome::Authenticated:
      return line + ", authenticated";
    case UsmOutcome::UserNotConfigured:
      return line + ", not authenticated (user not configured)";
    case UsmOutcome::NoAuthPassword:
      return line + ", not authenticated (no authentication password for the user)";
  }
  return line;
}

std::vector<TrapPost> DatagramPosts(SnmpMessage& record, const TrapDatagram& datagram,
                                    std::string_view stamp, bool debug, UsmKeySource* keys,
                                    EventSink* outlet, Answering* answering,
                                    const snmp::mib::Database* names) {
  std::vector<TrapPost> posts;
  const std::string address(datagram.sender_address);
  const std::string port = std::to_string(datagram.sender_port);
  const std::string length = std::to_string(datagram.bytes.size());
  if (debug) {
    posts.push_back(
        {LogStamped, "SNMP Trap from: " + address + ":" + port + "  Length: " + length});
    posts.push_back({LogStamped, "[" + BlankControlChars(datagram.bytes) + "]"});
  }
  // A datagram that does not decode ends here: it gets its trap log line, but no status summary,
  // no answer, and nothing reaches the outlet.
  if (!record.Decode(datagram.bytes, keys)) {
    if (debug) posts.push_back({LogStamped, "Decode failed! Raw data: " + HexDump(datagram.bytes)});
    posts.push_back({TrapLogAdd, "\r\n" + std::string(stamp) + "Trap from: " + address +
                                     "\tLength: " + length + " - NOT Decoded! " +
                                     record.DecodeFailure});
    return posts;
  }
  const std::string security = record.Version > 2 ? SecurityWords(record) : std::string();
  TrapRecord trap;
  trap.agent = datagram.sender_address;
  trap.agent_port = datagram.sender_port;
  trap.version = record.Version;
  trap.community = record.Community;
  trap.context_name = record.ContextName;
  trap.user_name = record.UserName;
  trap.security = security;
  trap.authenticated = record.Security == UsmOutcome::Authenticated;
  const std::string trap_oid = snmp::NotificationOid(record);
  trap.trap_oid = trap_oid;
  trap.varbinds = record.Varbinds();
  bool refused = false;
  if (answering != nullptr) {
    // Must come before the outlet is fed, because the kind of answer decides whether the message
    // counts as a notification: a Report keeps it from the outlet, a Response does not. The trap
    // log block is made either way.
    answering->answer = AnswerMessage(record, *answering->engine, keys, answering->now_ms);
    refused = answering->answer.kind == InformAnswer::Kind::Report;
  }
  if (outlet != nullptr && !refused) outlet->Add(trap);
  posts.push_back({TrapLogAdd, TrapBlock(trap, stamp, length, names)});
  posts.push_back({StatusText, "Trap v." + std::to_string(trap.version) + " from: " + address});
  // Emptied only now, since the outlet and the block are served from what was decoded into it.
  record.Clear();
  return posts;
}

// The port is fixed here, so a later change of TrapPortText reaches only receivers made after it.
TTrapTH::TTrapTH(std::shared_ptr<EventSink> outlet, std::shared_ptr<LocalEngine> engine)
    : port_(TrapPortText.Get()), outlet_(std::move(outlet)), engine_(std::move(engine)) {}

TTrapTH::~TTrapTH() { PostUiCode(TrapServerIdle); }

void TTrapTH::Execute(std::stop_token stop) {
  // Posted before the port is tried, so a failed Bind shows busy as well; the matching
  // TrapServerIdle comes from the destructor, not from Execute.
  PostUiCode(TrapServerBusy);
  PostDebugLine("SNMP Trap thread started...");
  {
    net::UdpSocket socket;
    // Set before Bind, so that the larger buffer is asked for before the first datagram can
    // arrive.
    socket.SetReceiveBufferSize(kReceiveBufferBytes);
    if (socket.Bind("0.0.0.0", port_)) {
      ShowDatagrams(socket, port_, outlet_.get(), engine_.get(), stop);
    } else {
      ReportServerSocketFailure("SNMP Trap failed with error code: ", socket);
    }
  }  // the socket is closed before the receiver says it stopped
  PostDebugLine("SNMP Trap thread stopped.");
}

}  // namespace komumikacna
