// libFuzzer target: SNMPv3 notifications from configured users with authentication and
// privacy (SHA-256 + AES-128, SHA-1 + DES, SHA-512 + AES-256, MD5 + AES-192), read as the trap
// receiver reads them: DatagramPosts over a UsmKeyCache of the users. The input builds each
// message and then alters it: engine ids, clock, user name, salt and privacy parameters, the
// padding, the length forms, the encrypted scoped PDU, the key it is encrypted under, the
// flags and the MAC. A message built as an agent builds it must be read back exactly; one
// whose MAC was not made over its final octets must never show as authenticated.
//
// Every message is also answered as the receiver answers with Answer Informs on, as this run's
// engine (the message may be sent to it, as an inform or a trap): only an inform gets a
// response, only a sender that asks for reports is told our engine or our clock, and what goes
// back reads as the answer to that very request. An input that starts as a message does (a
// SEQUENCE) is one datagram as it came off the wire instead, as net-snmp's seeds are; it is
// answered also as the engine those were sent to.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/traps/trap_receiver.h"
#include "net/clock.h"
#include "snmp/inform_answer.h"
#include "snmp/local_engine.h"
#include "snmp/snmp_message.h"
#include "snmp/snmp_requester.h"
#include "snmp/usm_crypto.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_users.h"
#include "snmp_test_bytes.h"

namespace {

using snmp::AuthModes;
using snmp::PrivModes;
using snmp_test::Int;
using snmp_test::Octets;
using snmp_test::Oid;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const snmp::UsmUser kUsers[] = {
    {"ops", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1"},
    {"legacy", AuthModes::AuthSHA1, "auth-pass-2", PrivModes::PrivDES, "priv-pass-2"},
    {"strong", AuthModes::AuthSHA512, "auth-pass-3", PrivModes::PrivAES256, "priv-pass-3"},
    {"mixed", AuthModes::AuthMD5, "auth-pass-4", PrivModes::PrivAES192, "priv-pass-4"},
};
const std::string kEngine("\x80\x00\x1F\x88\x04kovraf", 11);
// The engine the seeds' informs were sent to (a receiver with "engineID kovraf01", 1 boot),
// and the tick they are answered at: the seeds' clock (1 s) is then in time.
const std::string kSeedsEngine("\x80\x00\x1F\x88\x04kovraf01", 13);
constexpr std::int64_t kSeedsNowMs = 5000;

// The receiver's key source over the users of this run, as the trap receiver makes it.
snmp::UsmKeyCache& ReceiverKeys() {
  static snmp::UsmUserList users;
  static snmp::UsmKeyCache keys = [] {
    users.Set({std::begin(kUsers), std::end(kUsers)});
    return snmp::UsmKeyCache(users);
  }();
  return keys;
}

// This run's engine, as a receiver whose owner gives none answers as.
snmp::LocalEngine& RunEngine() {
  static const std::shared_ptr<snmp::LocalEngine> engine = snmp::LocalEngine::ForThisRun();
  return *engine;
}

snmp::LocalEngine& SeedsEngine() {
  static snmp::LocalEngine engine(kSeedsEngine, 1, 0);
  return engine;
}

// Counts the notifications the receiver hands on.
class CountingSink : public komumikacna::EventSink {
 public:
  void Add(const komumikacna::TrapRecord&) override { ++traps; }
  void Add(const komumikacna::PushRecord&) override {}
  int traps = 0;
};

// The PDUs a sender waits on an answer for: only they are told of another engine.
bool Confirmed(std::int32_t pdu_type) {
  return pdu_type == snmp::kPduGetRequest || pdu_type == snmp::kPduGetNextRequest ||
         pdu_type == snmp::kPduGetBulkRequest || pdu_type == snmp::kPduSetRequest ||
         pdu_type == snmp::kPduInformRequest;
}

bool InTime(const snmp::SnmpMessage& record, const snmp::LocalEngine& engine, std::int64_t now_ms) {
  const std::int64_t apart = std::int64_t{record.AuthEngineTime} - engine.Time(now_ms);
  return engine.Boots() < snmp::kMostEngineBoots && record.AuthEngineBoots == engine.Boots() &&
         apart >= -snmp::kTimeWindowSeconds && apart <= snmp::kTimeWindowSeconds;
}

bool SameVarbinds(const snmp::SnmpMessage& a, const snmp::SnmpMessage& b) {
  if (a.VarbindCount() != b.VarbindCount()) return false;
  for (int i = 0; i < a.VarbindCount(); ++i) {
    const snmp::Varbind* x = a.VarbindAt(i);
    const snmp::Varbind* y = b.VarbindAt(i);
    if (x->OID != y->OID || x->Value != y->Value || x->ValueType != y->ValueType) return false;
  }
  return true;
}

// What the receiver answered to `record` (decoded with the receiver's keys) as `engine` at
// `now_ms`, against what it must answer. A response carries the inform's varbind list as it
// came; that reads as the record's varbinds when the message is well formed (of a list whose
// elements run past its end, the record reads on past it).
void CheckAnswer(const snmp::SnmpMessage& record, bool decoded, bool well_formed,
                 const snmp::InformAnswer& answer, const snmp::LocalEngine& engine,
                 std::int64_t now_ms) {
  using Kind = snmp::InformAnswer::Kind;
  const bool v3 = decoded && record.Version == snmp::kVersion3;
  const bool ours = v3 && record.AuthEngineID == engine.Id();
  const bool trusted = ours && record.Security == snmp::UsmOutcome::Authenticated;
  const bool in_time = trusted && InTime(record, engine, now_ms);
  // Told of our engine: a probe (it names none) or a request to another engine.
  const bool unknown_engine = v3 && !ours && record.FlagReportable && Confirmed(record.PDUType);
  // Told of our clock: a trusted sender that is out of time.
  const bool late = trusted && !in_time && record.FlagReportable;
  const bool responded = decoded && record.PDUType == snmp::kPduInformRequest &&
                         (record.Version == snmp::kVersion2c || in_time);
  const Kind expected = unknown_engine || late ? Kind::Report
                        : responded            ? Kind::Response
                                               : Kind::None;
  Check(answer.kind == expected);
  if (answer.kind == Kind::None) {
    Check(answer.datagram.empty());
    return;
  }

  snmp::SnmpMessage back;
  Check(back.Decode(answer.datagram, &ReceiverKeys()));
  Check(back.Version == record.Version && back.ID == record.ID);
  Check(back.ErrorStatus == 0 && back.ErrorIndex == 0);
  if (record.Version == snmp::kVersion2c) {
    Check(back.PDUType == snmp::kPduResponse && back.Community == record.Community);
    Check(!well_formed || SameVarbinds(back, record));
    return;
  }
  // As our engine, never asking to be answered, to the same message and user.
  Check(back.MessageID == record.MessageID && !back.FlagReportable);
  Check(back.UserName == record.UserName && back.AuthEngineID == engine.Id());
  Check(back.AuthEngineBoots == engine.Boots() && back.AuthEngineTime == engine.Time(now_ms));
  if (answer.kind == Kind::Response) {
    Check(back.PDUType == snmp::kPduResponse && back.Flags == record.Flags);
    Check(back.Security == snmp::UsmOutcome::Authenticated);
    Check(back.ContextEngineID == record.ContextEngineID);
    Check(back.ContextName == record.ContextName);
    Check(!well_formed || SameVarbinds(back, record));
    return;
  }
  Check(back.PDUType == snmp::kPduReport && back.ContextEngineID == engine.Id());
  Check(back.ContextName.empty() && back.VarbindCount() == 1);
  Check(back.VarbindAt(0)->OID == answer.report);
  if (unknown_engine) {
    Check(answer.report == snmp::kUnknownEngineId);
    Check(back.Flags == snmp::SecurityLevel::NoAuthNoPriv);
  } else {
    // Authenticated, so that the sender may take our clock from it.
    Check(answer.report == snmp::kNotInTimeWindow);
    Check(back.Flags == snmp::SecurityLevel::AuthNoPriv);
    Check(back.Security == snmp::UsmOutcome::Authenticated);
  }
}

// The receiver reads into one record datagram after datagram, with the same key cache, and
// answers as `engine`: its block names the user and the protection of what it read, or says
// why it could not; a message refused with a report is no notification for the outlet.
void Receive(std::string_view message, const snmp::SnmpMessage& record, bool decoded,
             bool well_formed, snmp::LocalEngine& engine, std::int64_t now_ms) {
  static snmp::SnmpMessage receiver_record;
  CountingSink outlet;
  komumikacna::Answering answering{&engine, now_ms, {}};
  const std::vector<komumikacna::TrapPost> posts =
      komumikacna::DatagramPosts(receiver_record, {message, "127.0.0.1", 162}, "stamp\t", true,
                                 &ReceiverKeys(), &outlet, &answering);
  const std::string shown =
      decoded ? (record.Version == snmp::kVersion3
                     ? "User Name: " + record.UserName + "\r\n" + komumikacna::SecurityLine(record)
                     : "Trap v." + std::to_string(record.Version))
              : " - NOT Decoded! " + record.DecodeFailure;
  Check(std::any_of(posts.begin(), posts.end(), [&](const komumikacna::TrapPost& post) {
    return post.text.find(shown) != std::string::npos;
  }));
  CheckAnswer(record, decoded, well_formed, answering.answer, engine, now_ms);
  const bool refused = answering.answer.kind == snmp::InformAnswer::Kind::Report;
  Check(outlet.traps == (decoded && !refused ? 1 : 0));
}

// A sender's password keys (the costly part), made once per user.
struct SenderKeys {
  std::string auth_ku;
  std::string priv_ku;
  std::string wrong_priv_ku;  // of another password
};
const SenderKeys& KeysOf(std::size_t user) {
  static const std::vector<SenderKeys> made = [] {
    std::vector<SenderKeys> all;
    for (const snmp::UsmUser& u : kUsers) {
      all.push_back({snmp::PasswordToKey(*u.Auth, u.AuthPassword),
                     snmp::PasswordToKey(*u.Auth, u.PrivPassword),
                     snmp::PasswordToKey(*u.Auth, u.PrivPassword + "x")});
    }
    return all;
  }();
  return made[user];
}

// An element whose length octets the input may choose: the shortest form (the default), a
// long form of 1, 2 or 4 octets (valid BER), or a length that is off by a few octets.
class Elements {
 public:
  explicit Elements(FuzzedDataProvider& in) : in_(in) {}
  bool valid() const { return valid_; }

  std::string Tlv(unsigned char tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    std::size_t length = content.size();
    const int form = in_.ConsumeBool() ? in_.ConsumeIntegralInRange(1, 4) : 0;
    if (form == 4) {
      const int off = in_.ConsumeIntegralInRange(-3, 3);
      if (off != 0) valid_ = false;
      length = static_cast<std::size_t>(static_cast<long long>(length) + off) & 0xFFFF;
    }
    const std::size_t octets = form == 1 ? 1 : form == 2 ? 2 : form == 3 ? 4 : 0;
    if (octets == 0 && length < 0x80) {
      out += static_cast<char>(length);
    } else {
      std::size_t count = octets;
      if (count == 0 || (count == 1 && length > 0xFF)) {
        count = 0;
        for (std::size_t rest = length; rest != 0; rest >>= 8) ++count;
      }
      out += static_cast<char>(0x80 | count);
      while (count-- > 0) out += static_cast<char>((length >> (8 * count)) & 0xFF);
    }
    return out.append(content);
  }

 private:
  FuzzedDataProvider& in_;
  bool valid_ = true;
};

struct Sent {
  std::vector<std::pair<std::string, std::string>> varbinds;  // OID, octet-string value
  std::string context_engine;
  std::string context_name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0 && data[0] == 0x30) {
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    snmp::SnmpMessage record;
    const bool decoded = record.Decode(datagram, &ReceiverKeys());
    Receive(datagram, record, decoded, false, SeedsEngine(), kSeedsNowMs);
    Receive(datagram, record, decoded, false, RunEngine(), net::TickMs());
    return 0;
  }

  FuzzedDataProvider in(data, size);
  const snmp::LocalEngine& local = RunEngine();
  const std::int64_t now_ms = net::TickMs();
  Elements element(in);
  bool as_agent = true;  // every part as an agent builds it

  const std::size_t user_index = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kUsers) - 1);
  const snmp::UsmUser& user = kUsers[user_index];
  const SenderKeys& keys = KeysOf(user_index);
  // The sender's engine (a trap's), ours (an inform's), or any octets.
  std::string engine = in.ConsumeBool() ? kEngine : local.Id();
  if (in.ConsumeBool()) engine = in.ConsumeRandomLengthString(40);
  auto boots = in.ConsumeIntegral<std::int32_t>();
  auto clock = in.ConsumeIntegral<std::int32_t>();
  if (in.ConsumeBool()) {  // our clock, or near it: either side of the time window
    boots = local.Boots();
    clock = local.Time(now_ms) +
            in.ConsumeIntegralInRange(-2 * snmp::kTimeWindowSeconds, 2 * snmp::kTimeWindowSeconds);
  }
  std::string name = user.Name;
  if (in.ConsumeBool()) {
    name = in.ConsumeRandomLengthString(40);
    as_agent = as_agent && name == user.Name;
  }
  std::string salt = in.ConsumeBytesAsString(8);
  salt.resize(8, '\0');
  if (in.ConsumeBool()) {
    salt = in.ConsumeRandomLengthString(16);  // a salt of any length
    as_agent = as_agent && salt.size() == 8;
  }

  // The scoped PDU: a v2c notification or inform with sysUpTime and octet-string values.
  const std::int32_t pdu_type = in.ConsumeBool() ? snmp::kPduInformRequest : snmp::kPduTrapV2;
  Sent sent;
  sent.context_engine = in.ConsumeBool() ? in.ConsumeRandomLengthString(32) : engine;
  sent.context_name = in.ConsumeRandomLengthString(16);
  const int values = in.ConsumeIntegralInRange(0, 4);
  std::string varbinds =
      element.Tlv(0x30, Oid("1.3.6.1.2.1.1.3.0") + element.Tlv(snmp::kTypeTimeTicks, "\x01\x02"));
  sent.varbinds.emplace_back("1.3.6.1.2.1.1.3.0", "");
  for (int i = 0; i < values; ++i) {
    const std::string oid = "1.3.6.1.4.1.38783.3." + std::to_string(i + 1) + ".0";
    const std::string value = in.ConsumeRandomLengthString(64);
    varbinds += element.Tlv(0x30, Oid(oid) + element.Tlv(snmp::kTypeOctetString, value));
    sent.varbinds.emplace_back(oid, value);
  }
  const std::string pdu = element.Tlv(
      static_cast<unsigned char>(pdu_type),
      Int(in.ConsumeIntegral<std::int32_t>()) + Int(0) + Int(0) + element.Tlv(0x30, varbinds));
  std::string scoped = element.Tlv(
      0x30, element.Tlv(0x04, sent.context_engine) + element.Tlv(0x04, sent.context_name) + pdu);
  if (in.ConsumeBool()) {
    scoped = in.ConsumeRandomLengthString(200);  // any octets as the plaintext
    as_agent = false;
  }

  // Padding: DES needs whole blocks (an agent pads with 0 to 7 octets of anything); AES takes
  // any length, and up to 7 octets may follow the scoped PDU.
  const std::size_t block = *user.Priv == PrivModes::PrivDES ? 8 : 1;
  std::size_t pad = (block - scoped.size() % block) % block;
  if (in.ConsumeBool()) {
    pad = in.ConsumeIntegralInRange<std::size_t>(0, 20);
    as_agent = as_agent && pad < 8 && (scoped.size() + pad) % block == 0;
  }
  std::string padding = in.ConsumeBytesAsString(pad);
  padding.resize(pad, '\0');
  scoped += padding;

  // Encrypted under the user's privacy key, or one of another password; then maybe altered.
  const bool wrong_key = in.ConsumeBool();
  as_agent = as_agent && !wrong_key;
  const std::string priv_key = *snmp::PrivacyKey(
      *user.Auth, *user.Priv,
      snmp::LocalizeKey(*user.Auth, wrong_key ? keys.wrong_priv_ku : keys.priv_ku, engine));
  std::string encrypted =
      snmp::ScopedPduCipher(*user.Priv, priv_key, {salt, boots, clock}, scoped, true)
          .value_or(scoped);
  if (in.ConsumeBool() && !encrypted.empty()) {
    const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, encrypted.size() - 1);
    encrypted[at] = static_cast<char>(encrypted[at] ^ in.ConsumeIntegralInRange(1, 255));
    encrypted.resize(in.ConsumeIntegralInRange<std::size_t>(0, encrypted.size()));
    as_agent = false;
  }
  std::string privacy_parameters = salt;
  if (in.ConsumeBool()) {
    privacy_parameters = in.ConsumeRandomLengthString(16);
    as_agent = as_agent && privacy_parameters == salt;
  }

  // The header, flags authPriv (and reportable for an inform, as senders send it) unless
  // altered; the MAC over the final octets unless altered.
  const unsigned char sent_flags = pdu_type == snmp::kPduInformRequest ? 0x07 : 0x03;
  const unsigned char flags = in.ConsumeBool() ? in.ConsumeIntegral<unsigned char>() : sent_flags;
  as_agent = as_agent && (flags & 0x03) == 0x03;
  // An element's content ends its octets: so the MAC's place in the message is known.
  const std::size_t mac_size = snmp::MacLength(*user.Auth);
  const std::string before_mac =
      element.Tlv(0x04, engine) + Int(boots) + Int(clock) + element.Tlv(0x04, name);
  const std::string mac_element = element.Tlv(0x04, std::string(mac_size, '\0'));
  const std::string usm_content = before_mac + mac_element + element.Tlv(0x04, privacy_parameters);
  const std::string usm = element.Tlv(0x30, usm_content);
  const std::string usm_octets = element.Tlv(0x04, usm);
  const std::string header =
      Int(3) + element.Tlv(0x30, Int(in.ConsumeIntegral<std::int32_t>()) + Int(65507) +
                                     Octets(std::string(1, static_cast<char>(flags))) + Int(3));
  const std::string body = header + usm_octets + element.Tlv(0x04, encrypted);
  std::string message = element.Tlv(0x30, body);
  const std::size_t mac_at = (message.size() - body.size()) + header.size() +
                             (usm_octets.size() - usm.size()) + (usm.size() - usm_content.size()) +
                             before_mac.size() + mac_element.size() - mac_size;
  const snmp::MessageAuthenticator authenticator(
      *user.Auth, snmp::LocalizeKey(*user.Auth, keys.auth_ku, engine));
  message.replace(mac_at, mac_size, authenticator.Mac(message));
  bool altered = false;
  if (in.ConsumeBool() && !message.empty()) {  // an octet changed after the MAC was made
    const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, message.size() - 1);
    message[at] = static_cast<char>(message[at] ^ in.ConsumeIntegralInRange(1, 255));
    altered = true;
  }
  as_agent = as_agent && element.valid() && !altered;

  snmp::SnmpMessage record;
  const bool decoded = record.Decode(message, &ReceiverKeys());
  if (decoded && record.Version == snmp::kVersion3 &&
      record.Flags != snmp::SecurityLevel::NoAuthNoPriv &&
      record.Security == snmp::UsmOutcome::Authenticated) {
    // Only the key of the user named can have verified it, and only octets it covered.
    Check(!altered);
    Check(record.VerifiedWith == user.Auth);
    if (record.Flags == snmp::SecurityLevel::AuthPriv) Check(record.DecryptedWith == user.Priv);
  }
  if (decoded && record.Flags == snmp::SecurityLevel::AuthPriv) {
    Check(record.Security == snmp::UsmOutcome::Authenticated);
  }
  if (as_agent) {
    Check(decoded);
    Check(record.Security == snmp::UsmOutcome::Authenticated);
    Check(record.UserName == user.Name && record.AuthEngineID == engine);
    Check(record.AuthEngineBoots == boots && record.AuthEngineTime == clock);
    Check(record.PrivacyParameters == salt);
    Check(record.ContextEngineID == sent.context_engine);
    Check(record.ContextName == sent.context_name);
    Check(record.PDUType == pdu_type);
    Check(record.VarbindCount() == static_cast<int>(sent.varbinds.size()));
    for (std::size_t i = 1; i < sent.varbinds.size(); ++i) {
      const snmp::Varbind* got = record.VarbindAt(static_cast<int>(i));
      Check(got->OID == sent.varbinds[i].first && got->Value == sent.varbinds[i].second);
    }
  }

  Receive(message, record, decoded, as_agent, RunEngine(), now_ms);
  return 0;
}
