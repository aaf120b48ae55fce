// The trap receiver on a loopback port with net-snmp's snmptrap and snmpinform as senders.
// For the exact blocks the test stands between snmptrap and the receiver: it takes the
// datagram on a socket of its own and passes the same octets on, so it knows their length
// and the port they come from. The tools run with a fixed argv (no shell), no MIBs and a
// temporary configuration and persistent directory, each bounded in time.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "komumikacna/settings.h"
#include "komumikacna/traps/trap_receiver.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "recorded_events.h"
#include "run_program.h"
#include "snmp/usm_users.h"
#include "test_support.h"

namespace snmp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace komumikacna;
using enum NotifyCode;
using testing_support::Notification;
using testing_support::ProgramResult;
using testing_support::RecordedEvents;
using testing_support::RecordingSink;
using testing_support::RunProgram;
using Lines = std::vector<std::string>;

// SetUp checks these two paths and skips the test when either is not executable.
constexpr const char* kSnmpTrap = "/usr/bin/snmptrap";
constexpr const char* kSnmpInform = "/usr/bin/snmpinform";
constexpr auto kToolTimeLimit = 20s;
// Matches a stamp such as 12345678-123456.789 with the tab that follows it. The stamp differs from
// run to run, so it is taken off before texts are compared.
const std::regex kStamp("\\d{8}-\\d{6}\\.\\d{3}\t");

// Port 0 lets the kernel choose a free port. The probe closes on return, which releases the number
// for the receiver to bind; an empty string means that the bind failed.
std::string FreeUdpPort() {
  net::UdpSocket probe;
  return probe.Bind("127.0.0.1", "0") ? std::to_string(probe.LocalPort()) : std::string();
}

// Runs a net-snmp tool with this argv and nothing of the system's or the user's configuration.
ProgramResult RunTool(const char* program, std::vector<std::string> arguments,
                      const fs::path& home) {
  // Put in front, so the program's name becomes argv[0] and the caller's options keep their order,
  // which matters because the agent's address must come before the trap's own words.
  arguments.insert(arguments.begin(), {program, "-M", "/dev/null"});
  // The environment is replaced, not extended. HOME, SNMPCONFPATH and the persistent directory all
  // point into the test's own directory, so defaults from somebody's snmp.conf cannot change what
  // is sent.
  return RunProgram(
      program, std::move(arguments),
      {"HOME=" + home.string(), "SNMPCONFPATH=" + home.string(),
       "SNMP_PERSISTENT_DIR=" + (home / "persist").string(), "MIBS=", "PATH=/usr/bin:/bin"},
      kToolTimeLimit);
}

// Code and text are captured by value, so the predicate can be kept and called after the arguments
// are gone. The text has to match in full.
auto IsPost(komumikacna::NotifyCode code, const std::string& text) {
  return [code, text](const Notification& post) { return post.code == code && post.text == text; };
}

// The posts of one receiver run, as "code text", for messages that show the whole sequence.
std::vector<std::string> Described(const std::vector<Notification>& posts) {
  // A post without text still gets the space after its code, so the expected lists contain entries
  // such as "30 ".
  std::vector<std::string> described;
  for (const auto& post : posts) described.push_back(std::to_string(static_cast<int>(post.code)) + " " + post.text);
  return described;
}

// Runs a real receiver for each test on a port of its own, with sink_ recording what it posts and
// events_ the records it hands over. A test that sends several datagrams has to clear sink_
// between them if it uses ShownWithoutStamp.
class SnmpTrapTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kSnmpTrap, X_OK) != 0 || access(kSnmpInform, X_OK) != 0) {
      GTEST_SKIP() << "net-snmp's snmptrap and snmpinform are not installed (Debian package snmp)";
    }
    char pattern[] = "/tmp/kovraf-snmptrap-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // Must come before the port is set, or the reset would undo it.
    ResetSettings();
    port_ = FreeUdpPort();
    ASSERT_FALSE(port_.empty());
    // The receiver takes its port from this setting, so it has to be in place before the worker
    // starts.
    TrapPortText.Set(port_);
    receiver_ = StartWorker<TTrapTH>(events_);
    // UDP does not repeat a lost datagram, so nothing may be sent before the socket is bound. The
    // start-up posts are then cleared, and a test sees just what its own actions cause.
    ASSERT_TRUE(sink_.WaitFor(IsPost(StatusText, "SNMP Trap listening at UDP port " + port_)));
    sink_.Clear();
  }

  // The settings, the debug switch and the user list are global and outlive the test. They are put
  // back once the receiver has reported its end, so it does not see them change while it still
  // works.
  void TearDown() override {
    receiver_.RequestStop();
    EXPECT_TRUE(sink_.WaitForCode(TrapServerIdle, 5s));
    DebugLog = false;
    ResetSettings();
    SnmpV3Users().Set({});
    // home_ is still empty if SetUp ended before the directory was made.
    if (!home_.empty()) fs::remove_all(home_);
  }

  // Runs snmptrap against a socket of the test and returns the datagram it sent.
  std::string CaptureTrap(const std::vector<std::string>& options,
                          const std::vector<std::string>& trap) {
    // Bound before the tool starts, so the kernel queues the datagram and it can be read after the
    // tool has ended.
    net::UdpSocket capture;
    EXPECT_TRUE(capture.Bind("127.0.0.1", "0"));
    std::vector<std::string> arguments = options;
    // The tool expects its options, then the address, then the trap, for example: -v 2c -c public,
    // the address with its port, then the uptime and the OIDs.
    arguments.push_back("127.0.0.1:" + std::to_string(capture.LocalPort()));
    arguments.insert(arguments.end(), trap.begin(), trap.end());
    const ProgramResult tool = RunTool(kSnmpTrap, arguments, home_);
    EXPECT_EQ(tool.exit_code, 0) << tool.output;
    std::string datagram;
    EXPECT_TRUE(capture.ReceiveDatagram(5000, datagram)) << tool.output;
    return datagram;
  }

  // Sends the datagram to the receiver from a socket of its own; returns that socket's port.
  int SendToReceiver(const std::string& datagram) {
    // Bound explicitly so that the source address and port are fixed and known: the first line of
    // a decoded block names both.
    net::UdpSocket sender;
    EXPECT_TRUE(sender.Bind("127.0.0.1", "0"));
    EXPECT_TRUE(sender.SetDestination("127.0.0.1", port_));
    EXPECT_TRUE(sender.SendTo(datagram));
    return sender.LocalPort();
  }

  // The trap log text of the one datagram shown so far, with the time stamp of its first line
  // taken off; empty when there is none.
  std::string ShownWithoutStamp() {
    // Waits for the first text and then insists on exactly one, so a datagram shown twice or a
    // leftover from an earlier step is reported.
    EXPECT_TRUE(sink_.WaitForCode(TrapLogAdd));
    const Lines shown = sink_.Texts(TrapLogAdd);
    EXPECT_EQ(shown.size(), 1u) << testing::PrintToString(shown);
    if (shown.empty() || !shown[0].starts_with("\r\n")) return {};
    const std::string rest = shown[0].substr(2);
    std::smatch stamp;
    // match_continuous ties the match to the start of the text; without it a stamp further on
    // would be accepted and the wrong characters cut off.
    if (!std::regex_search(rest, stamp, kStamp, std::regex_constants::match_continuous)) return {};
    // Puts the leading line break back, so a text of line break, stamp and "Trap v.1" is returned
    // as line break and "Trap v.1".
    return "\r\n" + rest.substr(static_cast<std::size_t>(stamp.length()));
  }

  RecordingSink sink_;
  std::shared_ptr<RecordedEvents> events_ = std::make_shared<RecordedEvents>();
  WorkerHandle receiver_;
  std::string port_;
  fs::path home_;
};

// One notification and what the log must show for it. If `failure` is empty, version and block
// describe the expected text; otherwise the test uses neither of them.
struct TrapCase {
  const char* name;
  std::vector<std::string> options;  // before the agent address
  std::vector<std::string> trap;     // after it
  // The number the message itself carries, not the usual name: SNMPv1 is 0, SNMPv2c is 1 and
  // SNMPv3 is 3.
  std::string version;
  Lines block;                 // after the first line
  std::vector<UsmUser> users;  // configured before the trap is sent
  std::string failure;         // the reason of the NOT Decoded line, which comes instead
};

// GoogleTest finds this function by its argument's type and prints the case's name instead of the
// contents of the struct.
void PrintTo(const TrapCase& c, std::ostream* out) { *out << c.name; }

class SnmpTrapBlockTest : public SnmpTrapTest, public testing::WithParamInterface<TrapCase> {};

// Captures the tool's datagram first and sends the same octets on, because the expected first line
// contains their exact length and the sender's port, and the tool does not tell either.
TEST_P(SnmpTrapBlockTest, ShowsTheExactBlock) {
  const TrapCase& c = GetParam();
  // The users must be in place before the datagram is sent to the receiver; capturing it does not
  // involve them.
  SnmpV3Users().Set(c.users);
  const std::string datagram = CaptureTrap(c.options, c.trap);
  ASSERT_FALSE(datagram.empty());

  const int from_port = SendToReceiver(datagram);
  // A datagram that is refused gives one line with the address but no port, and no status text
  // follows it.
  if (!c.failure.empty()) {
    EXPECT_EQ(ShownWithoutStamp(),
              "\r\nTrap from: 127.0.0.1\tLength: " + std::to_string(datagram.size()) +
                  " - NOT Decoded! " + c.failure);
    EXPECT_TRUE(sink_.Texts(StatusText).empty());
    return;
  }
  std::string expected = "\r\nTrap v." + c.version +
                         " from: 127.0.0.1:" + std::to_string(from_port) +
                         "\tLength: " + std::to_string(datagram.size());
  for (const std::string& line : c.block) expected += "\r\n" + line;
  EXPECT_EQ(ShownWithoutStamp(), expected);
  ASSERT_TRUE(sink_.WaitForCode(StatusText));  // posted after the block
  EXPECT_EQ(sink_.Texts(StatusText), Lines{"Trap v." + c.version + " from: 127.0.0.1"});
  // Together with the debug test this shows that the raw dump depends on the switch and does not
  // slip into normal runs.
  EXPECT_TRUE(sink_.Texts(LogStamped).empty());  // debug is off
}

// In snmptrap's order: an uptime of 0, the OID of the trap, then one varbind as OID, type and
// value, here the integer 5.
const std::vector<std::string> kV3Trap{"0", "1.3.6.1.4.1.38783.0.1", "1.3.6.1.4.1.38783.1.0", "i",
                                       "5"};
// The sender of an SNMPv3 trap is the authoritative engine, and the keys are derived from the
// passwords together with this ID. It travels in the message, so the receiver can derive the same
// keys without being told it.
constexpr char kEngineId[] = "0x80001F88046B6F7672";
// Matches what V3Options("ops", AuthPriv("SHA-256", "AES")) sends; changing one side without the
// other makes the decrypting tests fail.
const UsmUser kOps{"ops", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1"};

// snmptrap's options for an SNMPv3 notification from `user` with this security.
std::vector<std::string> V3Options(const std::string& user,
                                   const std::vector<std::string>& security) {
  std::vector<std::string> options{"-v", "3", "-e", kEngineId, "-u", user};
  options.insert(options.end(), security.begin(), security.end());
  return options;
}

// The passwords are fixed on the sending side. The cases for wrong or absent passwords change the
// receiver's user instead.
std::vector<std::string> AuthPriv(const std::string& auth, const std::string& priv) {
  return {"-l", "authPriv", "-a", auth, "-A", "auth-pass-1", "-x", priv, "-X", "priv-pass-1"};
}

// The block of kV3Trap after its first line: "Context Name: " + `context_and_user`, then
// "Security: " + `security` and the varbinds.
Lines V3Block(const std::string& context_and_user, const std::string& security) {
  // No Timestamp line is expected here, since kV3Trap sends an uptime of 0; the tests that send a
  // nonzero uptime do expect one.
  return {"Context Name: " + context_and_user, "Security: " + security,
          "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
          "MIB: 1.3.6.1.4.1.38783.1.0\tData: 5"};
}

// The V2c uptime of 123456789 is in hundredths of a second: 1234567 whole seconds are 14 days and
// 24967 seconds, shown as 14d 06:56:07 with the fraction dropped. AES-256 with SHA-1 and AES-192
// with MD5 need keys of 32 and 24 octets from digests of 20 and 16, so those two cases also cover
// extending the key. An unknown user is no obstacle while the message is readable, as with bob;
// eve's is encrypted, and without her keys it is refused.
INSTANTIATE_TEST_SUITE_P(
    NetSnmp, SnmpTrapBlockTest,
    testing::Values(
        TrapCase{"V1",
                 {"-v", "1", "-c", "public"},
                 {"1.3.6.1.4.1.38783", "192.168.1.20", "6", "17", "12345", "1.3.6.1.4.1.38783.1.0",
                  "s", "Input 1 ON"},
                 "0",
                 {"Community: public", "MIB: 1.3.6.1.4.1.38783.1.0\tData: Input 1 ON"},
                 {},
                 {}},
        TrapCase{"V2c",
                 {"-v", "2c", "-c", "public"},
                 {"123456789", "1.3.6.1.4.1.38783.0.1", "1.3.6.1.4.1.38783.1.0", "s", "hello"},
                 "1",
                 {"Community: public", "Timestamp: 14d 06:56:07",
                  "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
                  "MIB: 1.3.6.1.4.1.38783.1.0\tData: hello"},
                 {},
                 {}},
        TrapCase{"V3NoAuthNoPriv",
                 V3Options("alice", {"-l", "noAuthNoPriv"}),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: alice", "noAuthNoPriv, not authenticated"),
                 {},
                 {}},
        TrapCase{
            "V3AuthNoPrivUserNotConfigured",
            V3Options("bob",
                      {"-l", "authNoPriv", "-a", "SHA", "-A", "kovraf-lab-pass", "-n", "lab"}),
            kV3Trap,
            "3",
            V3Block("lab\tUser Name: bob", "authNoPriv, not authenticated (user not configured)"),
            {},
            {}},
        TrapCase{"V3AuthMD5",
                 V3Options("ops", {"-l", "authNoPriv", "-a", "MD5", "-A", "auth-pass-1"}),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authNoPriv (MD5), authenticated"),
                 {{"ops", AuthModes::AuthMD5, "auth-pass-1", std::nullopt, ""}},
                 {}},
        TrapCase{"V3AuthSHA",
                 V3Options("ops", {"-l", "authNoPriv", "-a", "SHA", "-A", "auth-pass-1"}),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authNoPriv (SHA-1), authenticated"),
                 {{"ops", AuthModes::AuthSHA1, "auth-pass-1", std::nullopt, ""}},
                 {}},
        TrapCase{"V3AuthSHA256",
                 V3Options("ops", {"-l", "authNoPriv", "-a", "SHA-256", "-A", "auth-pass-1"}),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authNoPriv (SHA-256), authenticated"),
                 {{"ops", AuthModes::AuthSHA256, "auth-pass-1", std::nullopt, ""}},
                 {}},
        TrapCase{"V3AuthSHA512",
                 V3Options("ops", {"-l", "authNoPriv", "-a", "SHA-512", "-A", "auth-pass-1"}),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authNoPriv (SHA-512), authenticated"),
                 {{"ops", AuthModes::AuthSHA512, "auth-pass-1", std::nullopt, ""}},
                 {}},
        TrapCase{"V3PrivSHAWithDES",
                 V3Options("ops", AuthPriv("SHA", "DES")),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authPriv (SHA-1, DES), authenticated"),
                 {{"ops", AuthModes::AuthSHA1, "auth-pass-1", PrivModes::PrivDES, "priv-pass-1"}},
                 {}},
        TrapCase{"V3PrivSHA256WithAES",
                 V3Options("ops", AuthPriv("SHA-256", "AES")),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authPriv (SHA-256, AES-128), authenticated"),
                 {kOps},
                 {}},
        TrapCase{
            "V3PrivSHAWithAES256",
            V3Options("ops", AuthPriv("SHA", "AES-256")),
            kV3Trap,
            "3",
            V3Block("\tUser Name: ops", "authPriv (SHA-1, AES-256), authenticated"),
            {{"ops", AuthModes::AuthSHA1, "auth-pass-1", PrivModes::PrivAES256, "priv-pass-1"}},
            {}},
        TrapCase{"V3PrivMD5WithAES192",
                 V3Options("ops", AuthPriv("MD5", "AES-192")),
                 kV3Trap,
                 "3",
                 V3Block("\tUser Name: ops", "authPriv (MD5, AES-192), authenticated"),
                 {{"ops", AuthModes::AuthMD5, "auth-pass-1", PrivModes::PrivAES192, "priv-pass-1"}},
                 {}},
        TrapCase{"V3WrongAuthPassword",
                 V3Options("ops", AuthPriv("SHA-256", "AES")),
                 kV3Trap,
                 "3",
                 {},
                 {{"ops", AuthModes::AuthSHA256, "auth-pass-2", PrivModes::PrivAES, "priv-pass-1"}},
                 "authentication failed (wrong password or altered message)"},
        TrapCase{"V3WrongPrivPassword",
                 V3Options("ops", AuthPriv("SHA-256", "AES")),
                 kV3Trap,
                 "3",
                 {},
                 {{"ops", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-2"}},
                 "cannot decrypt (wrong privacy password)"},
        TrapCase{"V3NoPrivacyPassword",
                 V3Options("ops", AuthPriv("SHA-256", "AES")),
                 kV3Trap,
                 "3",
                 {},
                 {{"ops", AuthModes::AuthSHA256, "auth-pass-1", std::nullopt, ""}},
                 "no privacy password for an encrypted message"},
        TrapCase{"V3UnknownUser",
                 V3Options("eve", AuthPriv("SHA-256", "AES")),
                 kV3Trap,
                 "3",
                 {},
                 {kOps},
                 "unknown user \"eve\""}),
    [](const testing::TestParamInfo<TrapCase>& param_info) {
      // GoogleTest appends this to the test's name, so it must be unique and made of letters,
      // digits and underscores.
      return std::string(param_info.param.name);
    });

TEST_F(SnmpTrapTest, InformRequestIsShownAndGetsNoAnswer) {
  // One second and no retries: the tool sends a single datagram and gives up soon. A retry would
  // be shown as a second block, and ShownWithoutStamp accepts just one.
  const ProgramResult inform = RunTool(kSnmpInform,
                                       {"-v", "2c", "-c", "public", "-t", "1", "-r", "0",
                                        "127.0.0.1:" + port_, "123", "1.3.6.1.4.1.38783.0.3"},
                                       home_);
  // An inform waits for a response, so a failed exit with "Timeout" is the sender's own evidence
  // that the receiver did not reply.
  EXPECT_NE(inform.exit_code, 0);
  EXPECT_NE(inform.output.find("Timeout"), std::string::npos) << inform.output;

  const std::string shown = ShownWithoutStamp();
  // The text opens with a line break, so the search starts after those two characters and finds
  // the end of the first line.
  const std::size_t block_lines = shown.find("\r\n", 2);
  ASSERT_NE(block_lines, std::string::npos) << testing::PrintToString(shown);
  // The tool chose its own port and the datagram was not captured here, so port and length are
  // checked for their form and the rest of the block for its exact text.
  EXPECT_TRUE(
      std::regex_match(shown.substr(0, block_lines),
                       std::regex("\r\nTrap v\\.1 from: 127\\.0\\.0\\.1:\\d+\tLength: \\d+")))
      << testing::PrintToString(shown);
  // The uptime of 123 hundredths is 1.23 seconds, shown as one whole second.
  EXPECT_EQ(shown.substr(block_lines),
            "\r\nCommunity: public\r\nTimestamp: 0d 00:00:01"
            "\r\nMIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.3");
}

// The user list is read for each datagram, so a user configured between two sends applies to
// the second; the MAC covers every octet, so one flipped after signing fails authentication.
TEST_F(SnmpTrapTest, V3MessageMeetsTheUsersOfTheMomentAndAnAlteredOneFailsAuthentication) {
  // Captured once and sent again in each step, so the outcome changes with the user list or the
  // flipped bit and not with a new message.
  const std::string datagram = CaptureTrap(V3Options("ops", AuthPriv("SHA-256", "AES")), kV3Trap);
  ASSERT_FALSE(datagram.empty());
  std::string altered = datagram;
  // Changes one bit and leaves the length as it was, so the outer structure still reads and the
  // refusal comes from the authentication check.
  altered.back() = static_cast<char>(altered.back() ^ 0x01);
  const struct {
    std::vector<UsmUser> users;
    // A reference to one of the two strings above, which outlive the array.
    const std::string& sent;
    std::string shown;
  } steps[] = {
      {{}, datagram, " - NOT Decoded! unknown user \"ops\""},
      {{kOps}, datagram, "\r\nSecurity: authPriv (SHA-256, AES-128), authenticated\r\n"},
      {{kOps},
       altered,
       " - NOT Decoded! authentication failed (wrong password or altered message)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.shown);
    // Without this the text of the step before would still be there, and ShownWithoutStamp would
    // count two. Its wait further down also ensures that a datagram has been dealt with before the
    // next step changes the users.
    sink_.Clear();
    SnmpV3Users().Set(step.users);
    SendToReceiver(step.sent);
    const std::string shown = ShownWithoutStamp();
    EXPECT_NE(shown.find(step.shown), std::string::npos) << testing::PrintToString(shown);
  }
}

TEST_F(SnmpTrapTest, V3InformIsDecryptedAndGetsNoAnswer) {
  SnmpV3Users().Set({kOps});
  // V3Options names the engine ID, so the tool need not ask the receiver for one first, a question
  // that would go unanswered like the inform itself.
  std::vector<std::string> arguments = V3Options("ops", AuthPriv("SHA-256", "AES"));
  arguments.insert(arguments.end(),
                   {"-t", "1", "-r", "0", "127.0.0.1:" + port_, "123", "1.3.6.1.4.1.38783.0.3"});
  const ProgramResult inform = RunTool(kSnmpInform, arguments, home_);
  EXPECT_NE(inform.exit_code, 0);
  EXPECT_NE(inform.output.find("Timeout"), std::string::npos) << inform.output;
  const std::string shown = ShownWithoutStamp();
  // Searched for and not compared whole, because the first line holds a port and a length that are
  // not known here.
  EXPECT_NE(shown.find("\r\nContext Name: \tUser Name: ops"
                       "\r\nSecurity: authPriv (SHA-256, AES-128), authenticated"
                       "\r\nTimestamp: 0d 00:00:01"
                       "\r\nMIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.3"),
            std::string::npos)
      << testing::PrintToString(shown);
}

// The owner's outlet gets each notification as a record, the same that the trap log shows.
TEST_F(SnmpTrapTest, EachDecodedNotificationReachesTheOutletAsARecord) {
  SnmpV3Users().Set({kOps});
  const std::vector<std::string> v2c{"-v", "2c", "-c", "public"};
  const std::vector<std::string> v3 = V3Options("ops", AuthPriv("SHA-256", "AES"));
  // Pointers are used so that the loop can tell by address which set it is at: one record is
  // expected after the SNMPv2c trap and two after the SNMPv3 one. Waiting inside the loop fixes
  // their order in the list.
  for (const auto* options : {&v2c, &v3}) {
    std::vector<std::string> arguments = *options;
    arguments.push_back("127.0.0.1:" + port_);
    arguments.insert(arguments.end(), kV3Trap.begin(), kV3Trap.end());
    const ProgramResult tool = RunTool(kSnmpTrap, arguments, home_);
    ASSERT_EQ(tool.exit_code, 0) << tool.output;
    ASSERT_TRUE(events_->WaitFor(options == &v2c ? 1 : 2, 0));
  }
  // SNMPv1 traps name themselves by the OID their enterprise and numbers make (RFC 3584).
  for (const char* generic : {"6", "0"}) {
    // Generic number 6 means enterprise specific: the OID is the enterprise, a 0 and the specific
    // number, so 1.3.6.1.4.1.38783 with 3 gives 1.3.6.1.4.1.38783.0.3. Generic 0 is a standard
    // trap, named 1.3.6.1.6.3.1.1.5 and the generic number plus one; the specific 3 plays no part.
    const ProgramResult tool =
        RunTool(kSnmpTrap,
                {"-v", "1", "-c", "public", "127.0.0.1:" + port_, "1.3.6.1.4.1.38783",
                 "127.0.0.1", generic, "3", "123"},
                home_);
    ASSERT_EQ(tool.exit_code, 0) << tool.output;
  }
  ASSERT_TRUE(events_->WaitFor(4, 0));
  SendToReceiver("not SNMP");  // not decoded: shown, but no record
  // Waiting for the line shows that the receiver has dealt with the bad datagram, so the count of
  // four below would reveal a record made from it.
  EXPECT_TRUE(sink_.WaitFor([](const Notification& post) {
    return post.text.find("NOT Decoded") != std::string::npos;
  }));

  std::vector<testing_support::CopiedTrap> traps = events_->Traps();
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(traps.size(), 4u);
  EXPECT_EQ(traps[2].trap_oid, "1.3.6.1.4.1.38783.0.3");
  EXPECT_EQ(traps[3].trap_oid, "1.3.6.1.6.3.1.1.5.1");  // coldStart
  // Drops the two SNMPv1 records. The remaining two were sent with the same kV3Trap, so the loop
  // can expect the same contents of both.
  traps.resize(2);
  for (const auto& trap : traps) {
    EXPECT_EQ(trap.trap_oid, "1.3.6.1.4.1.38783.0.1");
    EXPECT_EQ(trap.agent, "127.0.0.1");
    EXPECT_NE(trap.agent_port, 0);
    // The uptime comes first as a varbind of its own, then the trap's OID, then the value that was
    // sent. The log shows the uptime as a Timestamp line, but the record keeps it in the list.
    ASSERT_EQ(trap.varbinds.size(), 3u);
    EXPECT_EQ(trap.varbinds[1].OID, "1.3.6.1.6.3.1.1.4.1.0");
    EXPECT_EQ(trap.varbinds[1].Value, "1.3.6.1.4.1.38783.0.1");
    EXPECT_EQ(trap.varbinds[2].OID, "1.3.6.1.4.1.38783.1.0");
    EXPECT_EQ(trap.varbinds[2].Value, "5");
    EXPECT_EQ(trap.varbinds[2].ValueType, snmp::kTypeInteger);
  }
  // The two versions fill different fields: SNMPv2c has a community and no security text, SNMPv3 a
  // user and a security text but an empty community.
  EXPECT_EQ(traps[0].version, snmp::kVersion2c);
  EXPECT_EQ(traps[0].community, "public");
  EXPECT_EQ(traps[0].security, "");
  EXPECT_FALSE(traps[0].authenticated);
  EXPECT_EQ(traps[1].version, snmp::kVersion3);
  EXPECT_EQ(traps[1].community, "");
  EXPECT_EQ(traps[1].user_name, "ops");
  EXPECT_EQ(traps[1].security, "authPriv (SHA-256, AES-128), authenticated");
  EXPECT_TRUE(traps[1].authenticated);
}

TEST_F(SnmpTrapTest, DatagramThatIsNotSnmpIsNotDecodedAndTheReceiverGoesOn) {
  SendToReceiver("hello");  // 'h' reads as a constructed tag, 'e' as a length of 101
  // The header takes 2 octets and announces 101 more, 103 in all, while 5 have arrived.
  EXPECT_EQ(ShownWithoutStamp(),
            "\r\nTrap from: 127.0.0.1\tLength: 5 - NOT Decoded! truncated at octet 5 of 103");
  EXPECT_TRUE(sink_.Texts(StatusText).empty());
}

TEST_F(SnmpTrapTest, DebugLinesShowTheRawDatagramFollowingTheBracketSwitch) {
  // The receiver is already running at this point, so the test also relies on the switch taking
  // effect without a restart.
  DebugLog = true;
  struct Case {
    bool brackets;
    const char* dump;
  };
  for (const Case c : {Case{true, "[ 01 02 0D 0A ]"}, Case{false, "01 02 0D 0A"}}) {
    SCOPED_TRACE(c.dump);
    sink_.Clear();
    // Set before the datagram goes out, since the dump is made when it arrives.
    HexDumpBrackets = c.brackets;
    // Carriage return and line feed are among the octets on purpose: the text line shows them as
    // two spaces, so they cannot break the log line, while the hex dump shows 0D 0A. The switch
    // affects the hex dump; the text line has its brackets in both cases.
    const std::string peer = "127.0.0.1:" + std::to_string(SendToReceiver("\x01\x02\r\n"));
    ASSERT_TRUE(sink_.WaitForCode(TrapLogAdd));
    EXPECT_EQ(sink_.Texts(LogStamped),
              (Lines{"SNMP Trap from: " + peer + "  Length: 4", "[\x01\x02  ]",
                     std::string("Decode failed! Raw data: ") + c.dump}));
  }
}

TEST_F(SnmpTrapTest, StopEndsTheReceiverPromptly) {
  // With debug on, the receiver also logs its stop, which gives the order check below two posts to
  // compare.
  DebugLog = true;
  const auto asked = std::chrono::steady_clock::now();
  receiver_.RequestStop();
  // sink_ is not cleared after this: TearDown waits for the same code again, and the receiver has
  // already posted it.
  ASSERT_TRUE(sink_.WaitForCode(TrapServerIdle, 2s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  // The idle post has to be the last one, since others take it as the sign that the receiver is
  // finished.
  const auto posts = sink_.All();
  EXPECT_EQ(Described(posts), (Lines{std::to_string(static_cast<int>(LogStamped)) + " SNMP Trap thread stopped.",
                                     std::to_string(static_cast<int>(TrapServerIdle)) + " "}));
  // The port is free again at once.
  net::UdpSocket again;
  EXPECT_TRUE(again.Bind("0.0.0.0", port_)) << again.LastErrorText();
}

// Runs one receiver to its end without a window and returns what it posted.
std::vector<Notification> RunReceiverOn(const std::string& port, bool debug) {
  // The sink has to exist before the worker starts, or the first posts would be missed.
  RecordingSink sink;
  DebugLog = debug;
  TrapPortText.Set(port);
  // The handle is not kept. Callers pass ports that cannot be bound, so the receiver ends by
  // itself and nobody has to ask it to stop.
  StartWorker<TTrapTH>();
  EXPECT_TRUE(sink.WaitForCode(TrapServerIdle, 5s));
  DebugLog = false;
  return sink.All();
}

TEST(SnmpTrapStartTest, DebugStartReplacesTheTrapLogWithTheListeningLine) {
  RecordingSink sink;
  DebugLog = true;
  const std::string port = FreeUdpPort();
  TrapPortText.Set(port);
  WorkerHandle receiver = StartWorker<TTrapTH>();
  const std::string listening = "SNMP Trap listening at UDP port " + port;
  // Stopping before this line has come could end the receiver ahead of the posts that the test
  // wants to see.
  ASSERT_TRUE(sink.WaitFor(IsPost(StatusText, listening)));
  receiver.RequestStop();
  ASSERT_TRUE(sink.WaitForCode(TrapServerIdle, 5s));
  DebugLog = false;
  // The codes are written as plain numbers, 1025 for LogStamped and 30 for TrapServerIdle among
  // them, so renumbering NotifyCode fails here. The listening line is expected under two codes,
  // 1035 and 1050.
  EXPECT_EQ(Described(sink.All()),
            (Lines{"31 ", "1025 SNMP Trap thread started...", "1035 " + listening,
                   "1050 " + listening, "1025 SNMP Trap thread stopped.", "30 "}));
}

TEST(SnmpTrapStartTest, PortHeldByAnotherSocketEndsTheReceiverWithTheFailureLine) {
  net::UdpSocket occupant;
  ASSERT_TRUE(occupant.Bind("127.0.0.1", "0"));
  const std::string failure = "SNMP Trap failed with error code: 98 : Address already in use";
  // Debug is off, yet the failure is expected in the stamped log as well as under 1050; the
  // started and stopped lines are missing.
  EXPECT_EQ(Described(RunReceiverOn(std::to_string(occupant.LocalPort()), false)),
            (Lines{"31 ", "1025 " + failure, "1050 " + failure, "30 "}));
}

// Binding a privileged port as a user who may not: as root, in a child that becomes "nobody".
// The child writes its posts as "code text" lines to `out` and ends.
[[noreturn]] void RunUnprivilegedReceiver(int out, uid_t uid, gid_t gid) {
  int status = 0;
  // The order matters: groups and group ID need root's rights to change, and those are gone after
  // setuid. Status 2 tells the parent that this step failed, 3 that the report was not written in
  // full.
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    status = 2;
  } else {
    std::string report;
    // The worker is started here, after the fork and under the new user, so its bind is judged by
    // that user's rights.
    for (const std::string& line : Described(RunReceiverOn("1", false))) report += line + "\n";
    if (write(out, report.data(), report.size()) != static_cast<ssize_t>(report.size())) status = 3;
  }
  // _exit skips the exit handlers and the stdio buffers copied from the parent, which could
  // otherwise print GoogleTest's pending output a second time.
  _exit(status);
}

TEST(SnmpTrapStartTest, PrivilegedPortGivesCode13AndThePermissionHint) {
  // Both ways through the test, as a plain user and from root, compare with this one list. The
  // 1013 post without text is what sets it apart from the list for an occupied port.
  const Lines refused{"31 ", "1025 SNMP Trap failed with error code: 13 : Permission denied",
                      "1050 SNMP Trap failed with error code: 13 : Permission denied", "1013 ",
                      "30 "};
  if (geteuid() != 0) {
    // Some systems let ordinary users bind low ports. Trying it first tells such a system from a
    // receiver that fails to report the refusal.
    net::UdpSocket probe;
    if (probe.Bind("0.0.0.0", "1")) GTEST_SKIP() << "this user may bind port 1 here";
    EXPECT_EQ(Described(RunReceiverOn("1", false)), refused);
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" to drop to from root";
  std::ifstream start_file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  // Linux's usual limit, which stays in place if the file cannot be opened, since reading from a
  // failed stream leaves the variable alone. With a limit of 1 or less port 1 is open to
  // everybody, and there is no refusal to test.
  int unprivileged_start = 1024;
  start_file >> unprivileged_start;
  if (unprivileged_start <= 1)
    GTEST_SKIP() << "every user may bind port 1 here (ip_unprivileged_port_start)";
  // A child made by fork has only this thread: no worker may hold a lock at that moment.
  ASSERT_TRUE(StopAllWorkers(5s));

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child writes and does not read. The call after it does not return, so the child cannot
    // run on into the parent's half of the test.
    close(out[0]);
    RunUnprivilegedReceiver(out[1], nobody->pw_uid, nobody->pw_gid);
  }
  // The read below reports the end once the last write end is closed, so the parent must give up
  // its own copy or it would wait in vain after the child has finished.
  close(out[1]);
  std::string report;
  pollfd readable{out[0], POLLIN, 0};
  char buffer[1024];
  ssize_t got = 0;
  // Collects the report in pieces, waiting up to 10 seconds for each. When the child ends, its
  // side closes, read returns 0 and the loop is over.
  while (poll(&readable, 1, 10000) > 0 && (got = read(out[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (got != 0) kill(child, SIGKILL);  // still running after the time limit
  int status = 0;
  // Collects the exit status, so the child does not stay behind as a zombie. The status is checked
  // before the report, because a child that could not change its user has nothing useful to
  // compare.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  Lines lines;
  // Cuts the report at its line feeds: "31 " and a line feed give the entry "31 ", and the next
  // search starts just after. The child ends each entry with a line feed, so a complete report
  // leaves no rest.
  for (std::size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  EXPECT_EQ(lines, refused);
}

}  // namespace
}  // namespace snmp
