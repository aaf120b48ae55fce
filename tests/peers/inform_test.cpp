// The trap receiver answering informs, on a loopback port, with net-snmp's snmpinform and
// pysnmp as senders: each exits 0 only when it got the response, and under SNMPv3 each first
// discovers the receiver's engine. The test's own socket shows what the tools cannot: the
// exact response octets, the owner's engine, and that traps get nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "komumikacna/settings.h"
#include "komumikacna/traps/trap_receiver.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"
#include "net/clock.h"
#include "net/socket.h"
#include "recorded_events.h"
#include "run_program.h"
#include "snmp/local_engine.h"
#include "snmp/snmp_ber.h"
#include "snmp/snmp_message.h"
#include "snmp/snmp_requester.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_outgoing.h"
#include "snmp/usm_users.h"
#include "test_support.h"

namespace snmp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace komumikacna;
using enum NotifyCode;
using testing_support::BytesFromHex;
using testing_support::Notification;
using testing_support::ProgramResult;
using testing_support::RecordedEvents;
using testing_support::RecordingSink;
using testing_support::RunProgram;

constexpr const char* kSnmpInform = "/usr/bin/snmpinform";
constexpr const char* kPython = "/usr/bin/python3";
// With -t 1 -r 1 the tool gives up after a few seconds by itself, so this limit ends just a run
// that hangs.
constexpr auto kToolTimeLimit = 20s;
constexpr char kInformOid[] = "1.3.6.1.4.1.38783.0.3";
const UsmUser kOps{"ops", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1"};

// Binds to port 0 so that the system picks an unused port, and returns its number as text for the
// setting and the tools' command lines. A failed bind gives empty text, which SetUp turns into a
// failed test.
std::string FreeUdpPort() {
  net::UdpSocket probe;
  return probe.Bind("127.0.0.1", "0") ? std::to_string(probe.LocalPort()) : std::string();
}

// mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and not a
// pointer to a literal. An empty path means failure, and callers check for it before they build
// paths from it.
fs::path MadeTemporaryFolder() {
  char pattern[] = "/tmp/kovraf-inform-XXXXXX";
  return mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path();
}

// Both values are captured by copy, so the predicate can outlive the text it was made from. The
// text must match in full, not as a part.
auto IsPost(NotifyCode code, const std::string& text) {
  return [code, text](const Notification& post) { return post.code == code && post.text == text; };
}

// Runs one receiver per test against the process-wide settings and user list. A test sets its
// users and switches first, then calls StartReceiver, then sends; TearDown stops the worker before
// it restores the shared state.
class InformTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = MadeTemporaryFolder();
    ASSERT_FALSE(home_.empty());
    // The reset comes before the switch so that it cannot undo it. A test that wants answering off
    // clears it again before StartReceiver.
    ResetSettings();
    AnswerInforms = true;
    port_ = FreeUdpPort();
    ASSERT_FALSE(port_.empty());
  }

  // Also runs when the test was skipped or SetUp failed, hence the check of running_. The idle
  // post is awaited before settings and users are cleared, so that the worker does not lose them
  // while still at work; an EXPECT lets the cleanup go on if the post never comes.
  void TearDown() override {
    if (running_) {
      receiver_.RequestStop();
      EXPECT_TRUE(sink_.WaitForCode(TrapServerIdle, 5s));
    }
    ResetSettings();
    SnmpV3Users().Set({});
    fs::remove_all(home_);
  }

  void StartReceiver(std::shared_ptr<LocalEngine> engine = nullptr) {
    // The port has to be in the settings before the worker starts, as the worker is handed no port
    // of its own.
    TrapPortText.Set(port_);
    receiver_ = StartWorker<TTrapTH>(events_, std::move(engine));
    // Set before the wait below, so TearDown stops the worker even if the listening line never
    // appears.
    running_ = true;
    // UDP drops what arrives before the socket is bound, so nothing may be sent until this line is
    // posted. The posts so far are then cleared, leaving the test just those its own datagrams
    // cause.
    ASSERT_TRUE(sink_.WaitFor(IsPost(StatusText, "SNMP Trap listening at UDP port " + port_)));
    sink_.Clear();
  }

  // A net-snmp tool with this argv and nothing of the system's or the user's configuration,
  // nor an engine it learnt in an earlier run.
  ProgramResult RunTool(const char* program, std::vector<std::string> arguments) {
    // The program name goes in as argv[0]. With no MIB folder here and MIBS empty below, the tool
    // loads no MIBs, so OIDs have to be given as numbers.
    arguments.insert(arguments.begin(), {program, "-M", "/dev/null"});
    return RunProgram(
        program, std::move(arguments),
        {"HOME=" + home_.string(), "SNMPCONFPATH=" + home_.string(),
         "SNMP_PERSISTENT_DIR=" + (home_ / "persist").string(), "MIBS=", "PATH=/usr/bin:/bin"},
        kToolTimeLimit);
  }

  // One second's wait and one retry mean an unanswered inform is sent twice before the tool gives
  // up. The argument between the address and the OID is the uptime, the first varbind; the OID
  // becomes the value of the second.
  ProgramResult RunInform(const std::vector<std::string>& security) {
    std::vector<std::string> arguments = security;
    arguments.insert(arguments.end(), {"-t", "1", "-r", "1", "127.0.0.1:" + port_, "", kInformOid});
    return RunTool(kSnmpInform, arguments);
  }

  // Members are destroyed in reverse order, so the worker's handle goes before the events and the
  // sink that the worker reports to.
  RecordingSink sink_;
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  WorkerHandle receiver_;
  bool running_ = false;
  std::string port_;
  fs::path home_;
};

struct NetSnmpCase {
  // Becomes the end of the test's name, so it may hold letters, digits and underscores but must
  // differ from case to case.
  const char* name;
  std::vector<std::string> security;  // snmpinform's options before the address
  std::string security_line;          // empty for SNMPv2c
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the
// struct as raw bytes.
void PrintTo(const NetSnmpCase& c, std::ostream* out) { *out << c.name; }

class NetSnmpInformTest : public InformTest, public testing::WithParamInterface<NetSnmpCase> {};

// No -e: under SNMPv3 the tool discovers the engine first. The outlet gets the inform once;
// the probe (and any message out of time) is answered with a report but is no notification.
TEST_P(NetSnmpInformTest, GetsItsResponseAndTheInformIsShownOnce) {
  if (access(kSnmpInform, X_OK) != 0) GTEST_SKIP() << "snmpinform is not installed (snmp)";
  const NetSnmpCase& c = GetParam();
  // Both users are known in every case, so the receiver has to pick the right protocols and keys
  // by the user name in the message.
  SnmpV3Users().Set(
      {kOps, {"old", AuthModes::AuthMD5, "auth-pass-2", PrivModes::PrivDES, "priv-pass-2"}});
  StartReceiver();
  DebugLog = true;
  const ProgramResult inform = RunInform(c.security);
  EXPECT_EQ(inform.exit_code, 0) << inform.output;

  // The tool ends once the response reaches it, which may be before the worker's thread has handed
  // the trap over, so wait before counting.
  ASSERT_TRUE(events_->WaitFor(1, 0));
  const std::vector<testing_support::CopiedTrap> traps = events_->Traps();
  // Exactly one: the discovery exchange under SNMPv3 must not add an entry.
  ASSERT_EQ(traps.size(), 1u);
  ASSERT_EQ(traps[0].varbinds.size(), 2u);
  EXPECT_EQ(traps[0].varbinds[1].Value, kInformOid);
  EXPECT_EQ(traps[0].security, c.security_line);
  // The blocks are joined first, so the search does not depend on how the receiver splits its text
  // among posts.
  std::string shown;
  for (const std::string& block : sink_.Texts(TrapLogAdd)) shown += block;
  EXPECT_NE(shown.find("\r\nMIB: 1.3.6.1.6.3.1.1.4.1.0\tData: " + std::string(kInformOid)),
            std::string::npos)
      << testing::PrintToString(shown);
  const std::vector<std::string> debug = sink_.Texts(LogStamped);
  // The match stops after the colon because the tool's source port changes from run to run.
  EXPECT_EQ(std::count_if(debug.begin(), debug.end(),
                          [](const std::string& line) {
                            return line.starts_with("Answered inform from 127.0.0.1:");
                          }),
            1)
      << testing::PrintToString(debug);
}

// The last case sends as a user who also has a privacy password: the line must show the level the
// message used, authNoPriv, not the highest one the user could have.
INSTANTIATE_TEST_SUITE_P(
    Versions, NetSnmpInformTest,
    testing::Values(NetSnmpCase{"V2c", {"-v", "2c", "-c", "public"}, ""},
                    NetSnmpCase{"V3AuthPrivSha256Aes",
                                {"-v", "3", "-l", "authPriv", "-u", "ops", "-a", "SHA-256", "-A",
                                 "auth-pass-1", "-x", "AES", "-X", "priv-pass-1"},
                                "authPriv (SHA-256, AES-128), authenticated"},
                    NetSnmpCase{"V3AuthPrivMd5Des",
                                {"-v", "3", "-l", "authPriv", "-u", "old", "-a", "MD5", "-A",
                                 "auth-pass-2", "-x", "DES", "-X", "priv-pass-2"},
                                "authPriv (MD5, DES), authenticated"},
                    NetSnmpCase{"V3AuthNoPriv",
                                {"-v", "3", "-l", "authNoPriv", "-u", "ops", "-a", "SHA-256", "-A",
                                 "auth-pass-1"},
                                "authNoPriv (SHA-256), authenticated"}),
    [](const testing::TestParamInfo<NetSnmpCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(InformTest, WithAnsweringOffNothingIsSent) {
  if (access(kSnmpInform, X_OK) != 0) GTEST_SKIP() << "snmpinform is not installed (snmp)";
  AnswerInforms = false;
  StartReceiver();
  const ProgramResult inform = RunInform({"-v", "2c", "-c", "public"});
  EXPECT_NE(inform.exit_code, 0);
  EXPECT_NE(inform.output.find("Timeout"), std::string::npos) << inform.output;
  // No exact count is checked: the tool repeats an inform that gets no answer, so it can arrive
  // twice.
  EXPECT_TRUE(events_->WaitFor(1, 0));  // still shown and handed over, as always
}

// The script exits 0 only when the response came with the inform's own varbinds.
TEST_F(InformTest, PysnmpGetsItsResponse) {
  // An interpreter alone is not enough, so a one-line import tells whether the library is there.
  // The order matters: the import is tried just when the interpreter exists.
  if (access(kPython, X_OK) != 0 ||
      RunProgram(kPython, {kPython, "-c", "import pysnmp"}, {}, 20s).exit_code != 0) {
    GTEST_SKIP() << "pysnmp is not installed (python3-pysnmp4)";
  }
  // The passwords are the same and the protocols differ, so the two SNMPv3 senders below cover
  // SHA-1 with AES and SHA-256 with DES. Here "ops" uses SHA-1, unlike kOps.
  SnmpV3Users().Set(
      {{"ops", AuthModes::AuthSHA1, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1"},
       {"ops256", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivDES, "priv-pass-1"}});
  StartReceiver();
  // The words follow the port on the script's command line: the version, then the community, or
  // the user with protocols and passwords.
  const std::vector<std::vector<std::string>> senders{
      {"2c", "public"},
      {"3", "ops", "SHA", "auth-pass-1", "AES", "priv-pass-1"},
      {"3", "ops256", "SHA-256", "auth-pass-1", "DES", "priv-pass-1"},
  };
  for (const std::vector<std::string>& sender : senders) {
    SCOPED_TRACE(testing::PrintToString(sender));
    std::vector<std::string> arguments{kPython, KOVRAF_PYSNMP_INFORM, port_};
    arguments.insert(arguments.end(), sender.begin(), sender.end());
    const ProgramResult script = RunProgram(kPython, arguments, {"PATH=/usr/bin:/bin"}, 30s);
    EXPECT_EQ(script.exit_code, 0) << script.output;
  }
  EXPECT_TRUE(events_->WaitFor(senders.size(), 0));
  // Three senders must leave three traps; a fourth would mean that a repeat or a discovery probe
  // was taken for a notification.
  EXPECT_EQ(events_->Traps().size(), senders.size());
}

// Exchanges over the test's own socket: what comes back for each datagram, if anything, within
// the bound. An inform last shows that an answer would have reached this socket.
class RawExchange {
 public:
  explicit RawExchange(const std::string& port) {
    EXPECT_TRUE(socket_.Bind("127.0.0.1", "0"));
    EXPECT_TRUE(socket_.SetDestination("127.0.0.1", port));
  }
  // Empty text means that nothing came within the wait. Where silence is expected the whole wait
  // is spent, so those calls pass 300 ms instead of the default.
  std::string Answer(const std::string& datagram, int wait_ms = 2000) {
    EXPECT_TRUE(socket_.SendTo(datagram));
    std::string answer;
    if (!socket_.ReceiveDatagram(wait_ms, answer)) answer.clear();
    return answer;
  }

 private:
  net::UdpSocket socket_;
};

// Varbinds whose text would not encode back to the same octets: a Counter64, and an INTEGER
// in more octets than it needs.
const std::string kVarbindList = BytesFromHex(
    "30 2B"
    "30 0E 06 08 2B 06 01 02 01 01 03 00 43 02 04 D2"        // sysUpTime.0 = 1234
    "30 10 06 08 2B 06 01 04 01 82 AF 7F 46 04 01 02 03 04"  // Counter64
    "30 07 06 02 2B 06 02 01 00");                           // INTEGER 0 in one octet

// Builds both the datagram to send and the answer to expect. Anything but a response carries error
// status 7 and index 3, a response 0 and 0, so a receiver that copied these fields back would
// fail. For request 42 the inform's PDU starts 02 01 2A 02 01 07 02 01 03, the response's 02 01 2A
// 02 01 00 02 01 00.
std::string V2cMessage(std::int32_t pdu_type, std::int32_t request_id) {
  std::string pdu;
  AppendElement(pdu, kTypeInteger, SignedContent(request_id));
  AppendElement(pdu, kTypeInteger, SignedContent(pdu_type == kPduResponse ? 0 : 7));
  AppendElement(pdu, kTypeInteger, SignedContent(pdu_type == kPduResponse ? 0 : 3));
  return SnmpMessage::EncodeMessage(kVersion2c, "wide", pdu_type, pdu + kVarbindList);
}

TEST_F(InformTest, TrapsGetNothingAndAnInformItsExactResponse) {
  StartReceiver();
  RawExchange exchange(port_);
  // The traps go first, on the same socket as the inform: a late answer to either would be read in
  // place of the inform's response and fail the last comparison.
  EXPECT_EQ(exchange.Answer(V2cMessage(kPduTrapV2, 41), 300), "");
  // For a trap the sender's own engine is the authoritative one, so the message names this engine
  // and not the receiver's.
  const std::string sender_engine = BytesFromHex("80 00 97 7F 05 01 02 03 04");
  OutgoingV3 v3_trap;
  // A trap is unconfirmed, so the flag that asks for a report on failure stays clear.
  v3_trap.reportable = false;
  v3_trap.engine_id = sender_engine;
  // Request ID 43 (2B), then error status and error index, both 0.
  const std::string pdu = BytesFromHex("02 01 2B 02 01 00 02 01 00") + kVarbindList;
  const std::optional<std::string> v3 =
      ProtectMessage(v3_trap, nullptr, ScopedPdu(sender_engine, {}, kPduTrapV2, pdu), {});
  ASSERT_TRUE(v3);
  EXPECT_EQ(exchange.Answer(*v3, 300), "");
  EXPECT_EQ(exchange.Answer(V2cMessage(kPduInformRequest, 42)), V2cMessage(kPduResponse, 42));
}

// A discovery probe learns the engine the owner gave, and our own command generator, sent
// with a clock far from the engine's, is resynchronised by an authenticated report.
TEST_F(InformTest, ProbeAndStaleClockGetReportsOfTheOwnersEngine) {
  std::string error;
  // The file is new, so the engine is on its first boot, which the report below must show as 1.
  const std::shared_ptr<LocalEngine> engine = LocalEngine::LoadOrCreate(home_ / "engine", error);
  ASSERT_NE(engine, nullptr) << error;
  SnmpV3Users().Set({kOps});
  StartReceiver(engine);
  RawExchange exchange(port_);
  SnmpMessage report;
  ASSERT_TRUE(report.Decode(exchange.Answer(DiscoveryRequest(77))));
  EXPECT_EQ(report.PDUType, kPduReport);
  EXPECT_EQ(report.MessageID, 77);
  EXPECT_EQ(report.ID, 77);
  EXPECT_EQ(report.AuthEngineID, engine->Id());
  EXPECT_EQ(report.AuthEngineBoots, 1);
  EXPECT_EQ(report.ContextEngineID, engine->Id());
  ASSERT_EQ(report.VarbindCount(), 1);
  EXPECT_EQ(report.VarbindAt(0)->OID, kUnknownEngineId);
  // The value is the receiver's count of such messages, and the probe is the first.
  EXPECT_EQ(report.VarbindAt(0)->Value, "1");

  // Keys are localised to an engine ID, so the same cache both signs the informs and checks the
  // answers, which come from that engine.
  UsmKeyCache keys(SnmpV3Users());
  SnmpMessage inform;
  inform.PDUType = kPduInformRequest;
  inform.AddVarbind("1.3.6.1.6.3.1.1.4.1.0", kInformOid, kTypeOid);
  const std::int64_t now = net::TickMs();
  // 1000 seconds ahead is far outside the 150 seconds that USM allows either way.
  const UsmEngine stale{engine->Id(), engine->Boots(), engine->Time(now) + 1000, now};
  // First the time is wrong, then the boots alone (2 where the engine has 1), then both are right.
  // The second step shows that a matching time does not make up for other boots.
  const struct {
    UsmEngine learnt;
    std::string report;  // the counter of the report that comes first, if one does
  } steps[] = {
      {stale, std::string(kNotInTimeWindow)},
      {{engine->Id(), engine->Boots() + 1, engine->Time(now), now}, std::string(kNotInTimeWindow)},
      {{engine->Id(), engine->Boots(), engine->Time(now), now}, ""}};
  for (const auto& step : steps) {
    // A new ID for each step, so that an answer to an earlier step cannot pass for this one.
    inform.ID += 1;
    const std::optional<std::string> sent =
        UserRequest(inform, step.learnt, kOps, keys.KeysFor("ops", engine->Id()), 5, now);
    ASSERT_TRUE(sent);
    SnmpMessage answer;
    // Decoded with the keys, because a sender may take the engine's clock from a report just when
    // the report is authenticated.
    ASSERT_TRUE(answer.Decode(exchange.Answer(*sent), &keys)) << answer.DecodeFailure;
    EXPECT_EQ(answer.Security, UsmOutcome::Authenticated);
    EXPECT_EQ(answer.AuthEngineID, engine->Id());
    EXPECT_EQ(answer.AuthEngineBoots, engine->Boots());
    // The engine's clock may move on by a second between the answer and this check.
    EXPECT_LE(std::abs(answer.AuthEngineTime - engine->Time(net::TickMs())), 1);
    EXPECT_EQ(answer.MessageID, inform.ID);
    EXPECT_EQ(answer.ID, inform.ID);
    if (step.report.empty()) {
      EXPECT_EQ(answer.PDUType, kPduResponse);
      // The response keeps the level and cipher of the inform, while the reports in the other
      // branch are signed but not encrypted.
      EXPECT_EQ(answer.Flags, SecurityLevel::AuthPriv);
      EXPECT_EQ(answer.DecryptedWith, PrivModes::PrivAES);
      ASSERT_EQ(answer.VarbindCount(), 1);
      EXPECT_EQ(answer.VarbindAt(0)->Value, kInformOid);
    } else {
      EXPECT_EQ(answer.PDUType, kPduReport);
      EXPECT_EQ(answer.Flags, SecurityLevel::AuthNoPriv);
      ASSERT_EQ(answer.VarbindCount(), 1);
      EXPECT_EQ(answer.VarbindAt(0)->OID, step.report);
    }
  }
}

// ---- the engine kept between runs -------------------------------------------------------

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(LocalEngineTest, KeepsItsIdAcrossLoadsAndCountsTheBoots) {
  const fs::path folder = MadeTemporaryFolder();
  ASSERT_FALSE(folder.empty());
  const fs::path path = folder / "engine";
  std::string error;
  std::string id;
  // Each load counts as one boot: the first creates the file with 1, and the next two must find
  // the same ID with 2 and 3.
  for (std::int32_t boots = 1; boots <= 3; ++boots) {
    const std::shared_ptr<LocalEngine> engine = LocalEngine::LoadOrCreate(path, error);
    ASSERT_NE(engine, nullptr) << error;
    if (boots == 1) id = engine->Id();
    EXPECT_EQ(engine->Id(), id);
    EXPECT_EQ(engine->Boots(), boots);
  }
  ASSERT_EQ(id.size(), 13u);
  // 977F is 38783, the enterprise number also found in kInformOid, with the top bit of the four
  // octets set; 05 marks the rest as plain octets. Eight more octets make up the 13.
  EXPECT_EQ(id.substr(0, 5), BytesFromHex("80 00 97 7F 05"));
  EXPECT_NE(LocalEngine::ForThisRun()->Id(), id);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The mask drops the file type bits: the owner may read and write, others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // One entry, the engine file itself: saving must leave no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

TEST(LocalEngineTest, ADamagedFileIsRefusedAndLeftAsItIs) {
  const fs::path folder = MadeTemporaryFolder();
  ASSERT_FALSE(folder.empty());
  const fs::path path = folder / "engine";
  // The last text is given its length, 9, because it begins with a zero octet that would otherwise
  // end it at once.
  for (const std::string& damaged : {
           std::string("engine-id 8000977f05a1a2a3a4a5a6a7a8\n"),                    // no boots
           std::string("engine-id 8000977f05a1a2a3a4a5a6a7a8\nboots 0\n"),           // boots 0
           std::string("engine-id 0000977f05a1a2a3a4a5a6a7a8\nboots 3\n"),           // bit 1 off
           std::string("engine-id 8000977f05a1a2a3a4a5a6a7a\nboots 3\n"),            // odd hex
           std::string("engine-id 8000977f05a1a2a3a4a5a6a7a8\nboots 3\nboots 4\n"),  // twice
           std::string("\x00\x01garbage", 9),
       }) {
    SCOPED_TRACE(testing::PrintToString(damaged));
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // load; opening it also empties the file of the case before.
    std::ofstream(path, std::ios::binary) << damaged;
    std::string error;
    EXPECT_EQ(LocalEngine::LoadOrCreate(path, error), nullptr);
    EXPECT_NE(error.find(path.string() + " is damaged"), std::string::npos) << error;
    // Refusing must not replace the file with a fresh engine, so its octets are compared after the
    // load.
    EXPECT_EQ(FileText(path), damaged);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace snmp
