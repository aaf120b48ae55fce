// The simulator program against independent clients: curl, net-snmp's snmpget and snmpset,
// libmodbus as a client, and raw UDP discovery requests. Where the test may, it runs in a
// network namespace of its own, so that the loopback broadcast is its alone.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/http/push_summary.h"
#include "komumikacna/http/request_framing.h"
#include "net/socket.h"
#include "run_program.h"
#include "sim_process.h"
#include "snmp/snmp_message.h"

namespace {

using namespace std::chrono_literals;
using net::TcpListener;
using net::UdpSocket;
using testing_support::RunProgram;
using testing_support::SimProcess;

// Set once in main, before any test runs. Address() reads it, so the addresses stay the same
// throughout the run.
bool isolated = false;

// Outside a namespace of its own, each test process takes addresses of its own.
std::string Address(int host) {
  if (isolated) return "127.0.0." + std::to_string(host);
  const int tag = static_cast<int>(getpid() % 60000);
  return "127." + std::to_string(100 + tag / 250) + "." + std::to_string(tag % 250) + "." +
         std::to_string(host);
}

// Ports above 1023 can be bound without root. All simulated controllers use the same three ports
// and differ by address alone.
constexpr const char* kHttpPort = "8080";
constexpr const char* kModbusPort = "1502";
constexpr const char* kSnmpPort = "1161";

// Three controllers at Address(2) to Address(4), which leaves Address(1) for the test's own
// sockets.
std::vector<std::string> SimArguments(std::vector<std::string> extra) {
  std::vector<std::string> arguments = {"--count",     "3",       "--first-address", Address(2),
                                        "--http-port", kHttpPort, "--modbus-port",   kModbusPort,
                                        "--snmp-port", kSnmpPort, "--interval",      "0"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

std::string ProgramOutput(std::vector<std::string> arguments) {
  // The path is copied first, because the vector that holds it is moved away in the call below.
  const std::string path = arguments.front();
  // HOME points away from the user's own directory, so that personal settings for curl or net-snmp
  // cannot change the result.
  return RunProgram(path.c_str(), std::move(arguments), {"MIBS=", "HOME=/tmp"}, 20s).output;
}

// One simulator serves all tests of this suite, so what one test writes is seen by those after it.
// For this reason the SNMP test writes to the controller at Address(2) and the Modbus test to the
// one at Address(3).
class SimPeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim_ = new SimProcess(SimArguments({}));
    // The simulator prints this line once it is up; requests sent earlier could find no one
    // listening.
    ASSERT_TRUE(sim_->WaitForLine("Ctrl+C stops.")) << sim_->Output();
  }
  static void TearDownTestSuite() {
    // Stopping is part of the test: the program must end by itself within 5 s, with exit code 0
    // and its closing message.
    EXPECT_EQ(sim_->Stop(5s), 0) << sim_->Output();
    EXPECT_NE(sim_->Output().find("Stopped."), std::string::npos);
    delete sim_;
    sim_ = nullptr;
  }
  static SimProcess* sim_;
};
SimProcess* SimPeersTest::sim_ = nullptr;

TEST_F(SimPeersTest, CurlReadsStatusXmlAndTheLogWithTheRightLogins) {
  const std::string base = "http://" + Address(3) + ":" + kHttpPort;
  struct Case {
    std::vector<std::string> arguments;
    std::string status_line;
    std::string body_part;
  };
  // status.xml takes the login from its query, log.csv from basic authentication. For the log, a
  // missing login and a wrong one must get the same refusal.
  const Case cases[] = {
      {{base + "/status.xml?a=admin:tupol"},
       "HTTP/1.1 200 OK",
       "<DeviceName>SIM-IO16</DeviceName>"},
      {{base + "/status.xml?a=admin:nope"}, "HTTP/1.1 401 Unauthorized", "Login refused."},
      {{"-u", "admin:tupol", base + "/logger/log.csv"},
       "HTTP/1.1 200 OK",
       "Time;Temperature;Counter"},
      {{base + "/logger/log.csv"}, "HTTP/1.1 401 Unauthorized", "Login refused."},
      {{"-u", "admin:x", base + "/logger/log.csv"}, "HTTP/1.1 401 Unauthorized", "Login refused."},
  };
  for (const Case& c : cases) {
    // With -i curl prints the headers too, which puts the status line first in the output. A
    // request that hangs is given up after 5 s.
    std::vector<std::string> arguments = {"/usr/bin/curl", "-s", "-i", "--max-time", "5"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const std::string reply = ProgramOutput(arguments);
    // Compares everything before the first line end. If curl printed none, the whole output is
    // compared and appears in the failure message.
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status_line) << c.arguments.back();
    EXPECT_NE(reply.find(c.body_part), std::string::npos) << reply;
  }
  // The tool's own reader fetches the same page from the third controller, whose model differs
  // from the one read above.
  const komumikacna::ModelFirmware read =
      komumikacna::FetchModelFirmware("http://" + Address(4) + ":" + kHttpPort, "admin", "tupol");
  EXPECT_EQ(read.model, "SIM-TH2");
  EXPECT_EQ(read.firmware, "1.4.2");
}

TEST_F(SimPeersTest, NetSnmpGetsAndSetsAsFromARealAgent) {
  const std::string agent = Address(2) + ":" + kSnmpPort;
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const std::string output1 = "1.3.6.1.4.1.38783.5.1.1.0";
  // The order of these cases matters. Output 1 is switched on, then three refused sets must leave
  // it on for the check of status.xml at the end; likewise the location is set before it is read
  // back. "quorin" may read, "tesmald" may also write, and an unknown community gets silence
  // instead of an error, hence the timeout.
  const Case cases[] = {
      {{"/usr/bin/snmpget", "-c", "quorin", agent, "1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.38783.1.1.0"},
       ".1.3.6.1.2.1.1.5.0 = STRING: \"iosim-0001\"\n.1.3.6.1.4.1.38783.1.1.0 = STRING: "
       "\"SIM-IO8\""},
      {{"/usr/bin/snmpget", "-c", "quorin", agent, "1.3.6.1.2.1.1.99.0"},
       ".1.3.6.1.2.1.1.99.0 = No Such Object available on this agent at this OID"},
      {{"/usr/bin/snmpget", "-c", "quorin", agent, "1.3.6.1.2.1.1.5.7"},
       ".1.3.6.1.2.1.1.5.7 = No Such Instance currently exists at this OID"},
      {{"/usr/bin/snmpset", "-c", "tesmald", agent, output1, "i", "1"},
       "." + output1 + " = INTEGER: 1"},
      {{"/usr/bin/snmpget", "-c", "tesmald", agent, output1}, "." + output1 + " = INTEGER: 1"},
      {{"/usr/bin/snmpset", "-c", "quorin", agent, output1, "i", "0"}, "Reason: noAccess"},
      {{"/usr/bin/snmpset", "-c", "tesmald", agent, output1, "i", "2"}, "Reason: wrongValue"},
      {{"/usr/bin/snmpset", "-c", "tesmald", agent, output1, "s", "1"}, "Reason: wrongType"},
      {{"/usr/bin/snmpset", "-c", "tesmald", agent, "1.3.6.1.2.1.1.1.0", "s", "x"},
       "Reason: notWritable"},
      {{"/usr/bin/snmpset", "-c", "tesmald", agent, "1.3.6.1.2.1.1.6.0", "s", "Lab 2"},
       ".1.3.6.1.2.1.1.6.0 = STRING: \"Lab 2\""},
      {{"/usr/bin/snmpget", "-c", "quorin", agent, "1.3.6.1.2.1.1.6.0"},
       ".1.3.6.1.2.1.1.6.0 = STRING: \"Lab 2\""},
      {{"/usr/bin/snmpget", "-c", "public", agent, "1.3.6.1.2.1.1.5.0"}, "Timeout: No Response"},
  };
  for (const Case& c : cases) {
    // -On prints numeric OIDs, as the expected texts have them. One second and no retries keep the
    // unanswered case short. The options must follow the program's name, so the case's remaining
    // arguments are appended after them.
    std::vector<std::string> arguments = {c.arguments[0], "-v2c", "-On", "-t", "1", "-r", "0"};
    arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
    // The message is built only on failure, and then runs the command a second time to show its
    // output.
    EXPECT_NE(ProgramOutput(arguments).find(c.expected), std::string::npos)
        << c.arguments.back() << "\n"
        << ProgramOutput(arguments);
  }
  // The output switched by SNMP is the controller's coil 0 and shows in status.xml.
  const std::string status =
      ProgramOutput({"/usr/bin/curl", "-s", "--max-time", "5",
                     "http://" + Address(2) + ":" + kHttpPort + "/status.xml?a=admin:tupol"});
  // The eight digits stand for outputs 1 to 8 from left to right, so a single leading 1 is output
  // 1.
  EXPECT_NE(status.find("<Outputs>10000000</Outputs>"), std::string::npos) << status;
}

TEST_F(SimPeersTest, LibmodbusReadsLiveValuesWritesCoilsAndGetsExceptions) {
  modbus_t* context = modbus_new_tcp(Address(3).c_str(), std::stoi(kModbusPort));
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(modbus_connect(context), 0) << modbus_strerror(errno);
  std::uint16_t registers[8] = {};
  ASSERT_EQ(modbus_read_registers(context, 1000, 8, registers), 8);
  // The first two registers hold the temperature as a float, most significant word first. The
  // value moves, so the test checks a range and not a number.
  const float temperature = modbus_get_float_abcd(registers);
  EXPECT_GE(temperature, 16.9f);
  EXPECT_LE(temperature, 25.1f);
  // The counter is in registers 1002 and 1003, high word first: 1 and 0 would mean 65536. The cast
  // to 32 bits comes before the shift because a plain 16-bit value is promoted to int, where a
  // high word of 0x8000 or more would reach the sign bit.
  const std::uint32_t counter = (std::uint32_t{registers[2]} << 16) | registers[3];
  EXPECT_GT(counter, 65530u);
  std::uint16_t inputs[2] = {};
  ASSERT_EQ(modbus_read_input_registers(context, 1002, 2, inputs), 2);
  // The same counter read as input registers. It may have gone on since the first read, so it must
  // be no smaller, not equal.
  EXPECT_GE((std::uint32_t{inputs[0]} << 16) | inputs[1], counter);

  ASSERT_EQ(modbus_write_bit(context, 3, 1), 1);
  std::uint8_t coils[8] = {};
  ASSERT_EQ(modbus_read_bits(context, 0, 8, coils), 8);
  // All eight coils are compared, so the write must have set coil 3 and left its neighbours alone.
  // This relies on no other test of the suite writing coils on this controller.
  EXPECT_EQ(std::vector<std::uint8_t>(coils, coils + 8),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 0}));
  ASSERT_EQ(modbus_write_register(context, 1010, 4321), 1);
  std::uint16_t kept = 0;
  ASSERT_EQ(modbus_read_registers(context, 1010, 1, &kept), 1);
  EXPECT_EQ(kept, 4321);

  struct Case {
    const char* what;
    int result;
  };
  std::uint16_t scratch[4] = {};
  std::uint8_t bits[4] = {};
  // The requests are sent while the table is being built, one after another in the order written;
  // the loop below only looks at the stored results. The ranges of four addresses check that a run
  // reaching past the end is refused whole.
  const Case out_of_range[] = {
      {"holding 999", modbus_read_registers(context, 999, 1, scratch)},
      {"holding 1014..1017", modbus_read_registers(context, 1014, 4, scratch)},
      {"input 2000", modbus_read_input_registers(context, 2000, 1, scratch)},
      {"coil 8", modbus_read_bits(context, 8, 1, bits)},
      {"discrete 6..9", modbus_read_input_bits(context, 6, 4, bits)},
      {"write coil 100", modbus_write_bit(context, 100, 1)},
  };
  for (const Case& c : out_of_range) {
    EXPECT_EQ(c.result, -1) << c.what;
  }
  // Sent again because the later calls in the table may have overwritten errno. EMBXILADD is
  // libmodbus's code for the exception "illegal data address".
  EXPECT_EQ(modbus_read_registers(context, 999, 1, scratch), -1);
  EXPECT_EQ(errno, EMBXILADD);
  modbus_close(context);
  modbus_free(context);
}

// Sends the discovery request to `destination` and collects the parsed replies until
// 500 ms pass without one.
std::vector<komumikacna::DiscoveryReply> Discover(const std::string& destination) {
  UdpSocket socket;
  // Without this the system refuses to send to a broadcast address.
  socket.EnableBroadcast();
  // Port 0 lets the system choose a free port, to which the replies then come back.
  socket.Bind(Address(1), "0");
  EXPECT_TRUE(socket.SetDestination(destination, "30303"));
  EXPECT_TRUE(socket.SendTo(komumikacna::kDiscoveryRequest));
  std::vector<komumikacna::DiscoveryReply> replies;
  std::string datagram;
  // Each reply restarts the 500 ms, and the count of 100 ends the loop even if datagrams keep
  // coming.
  for (int i = 0; i < 100 && socket.ReceiveDatagram(500, datagram); ++i) {
    replies.push_back(komumikacna::ParseDiscoveryReply(datagram));
    // The address a controller states must be the one its reply came from. After a broadcast this
    // shows that each one answers from its own address.
    EXPECT_EQ(replies.back().address, "http://" + socket.SenderAddress() + ":8080");
  }
  return replies;
}

TEST_F(SimPeersTest, DiscoveryIsAnsweredAtTheOwnAddress) {
  const auto replies = Discover(Address(3));
  // Exactly one reply: the neighbours at the other addresses must stay silent when only this one
  // is asked.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].hostname, "iosim-0002");
  EXPECT_EQ(replies[0].serial, "02:6B:76:00:00:02");
}

TEST_F(SimPeersTest, DiscoveryToTheLoopbackBroadcastIsAnsweredByAll) {
  if (!isolated) GTEST_SKIP() << "needs a network namespace of its own (root)";
  // The tool binds port 30303 on its own addresses while the simulator runs.
  UdpSocket tool_side;
  ASSERT_TRUE(tool_side.Bind("127.0.0.1", "30303")) << tool_side.LastErrorText();
  tool_side.Close();
  // A set, because the order in which the controllers answer is not fixed.
  std::set<std::string> hostnames;
  for (const auto& reply : Discover("127.255.255.255")) hostnames.insert(reply.hostname);
  EXPECT_EQ(hostnames, (std::set<std::string>{"iosim-0001", "iosim-0002", "iosim-0003"}));
}

TEST(SimProgramTest, TrapsAndPushesArriveFromEachController) {
  TcpListener push_receiver;
  // Both receivers are bound before the simulator starts, since the ports the system gives them go
  // into its arguments.
  ASSERT_TRUE(push_receiver.Bind(Address(1), "0") && push_receiver.Listen());
  UdpSocket trap_receiver;
  ASSERT_TRUE(trap_receiver.Bind(Address(1), "0"));
  const std::string push_to = Address(1) + ":" + std::to_string(push_receiver.LocalPort());
  const std::string trap_to = Address(1) + ":" + std::to_string(trap_receiver.LocalPort());
  // Starts at Address(20), clear of the suite's controllers at 2 to 4, which use the same ports.
  SimProcess sim(
      {"--count",       "2",         "--first-address", Address(20), "--http-port", kHttpPort,
       "--modbus-port", kModbusPort, "--snmp-port",     kSnmpPort,   "--interval",  "1",
       "--trap-to",     trap_to,     "--push-to",       push_to,     "--trap-v1",   "--push-format",
       "json",          "--verbose"});
  ASSERT_TRUE(sim.WaitForLine("Ctrl+C stops.")) << sim.Output();

  std::set<std::string> trap_kinds;
  std::string datagram;
  // Stops as soon as all four kinds have been seen, two controllers in two SNMP versions each.
  // Repeated traps add nothing to the set, so up to 8 datagrams are read.
  for (int i = 0; i < 8 && trap_kinds.size() < 4 && trap_receiver.ReceiveDatagram(5000, datagram);
       ++i) {
    snmp::SnmpMessage trap;
    ASSERT_TRUE(trap.Decode(datagram));
    EXPECT_EQ(trap.Community, "quorin");
    // The version is the number on the wire, where 0 means SNMPv1 and 1 means SNMPv2c.
    trap_kinds.insert(trap_receiver.SenderAddress() + " v" + std::to_string(trap.Version) + " " +
                      trap.ValueOfOID("1.3.6.1.4.1.38783.1.3.0"));
  }
  EXPECT_EQ(trap_kinds,
            (std::set<std::string>{
                Address(20) + " v0 02:6B:76:00:00:01", Address(20) + " v1 02:6B:76:00:00:01",
                Address(21) + " v0 02:6B:76:00:00:02", Address(21) + " v1 02:6B:76:00:00:02"}));

  std::set<std::string> summaries;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(push_receiver.WaitForConnection(5000));
    net::TcpClient client = push_receiver.Accept();
    std::string request;
    komumikacna::RequestFraming framing;
    // A push may arrive in pieces. Each round adds to `request` and scans on from the last
    // framing, until the request is complete or 2 s bring nothing more.
    while (!framing.complete && client.Receive(2000, request)) {
      framing = komumikacna::ScanRequest(request, framing);
    }
    EXPECT_EQ(framing.kind, komumikacna::RequestFraming::Kind::Length) << request;
    EXPECT_TRUE(framing.complete) << request;
    std::string more;
    // Receive also returns false when the peer has closed, so the error is checked as well: only a
    // timeout shows that the connection is still open.
    EXPECT_FALSE(client.Receive(200, more));
    EXPECT_EQ(client.LastError(), net::kErrTimeout)
        << "the push keeps its sending side open until the reply, as firmware does";
    EXPECT_TRUE(request.starts_with("POST / HTTP/1.1\r\n")) << request;
    // The sender's address is part of the entry, so a push with the right content from the wrong
    // controller would not match.
    summaries.insert(client.PeerAddress() + " " + komumikacna::PushSummary(request));
    client.SendAll("HTTP/1.1 200 OK\r\n\r\nset FIN\r\n");
    client.CloseGracefully();
  }
  EXPECT_EQ(summaries,
            (std::set<std::string>{
                Address(20) + " ID: 02:6B:76:00:00:01\tKey: key-000001\r\nDevice: SIM-IO8",
                Address(21) + " ID: 02:6B:76:00:00:02\tKey: key-000002\r\nDevice: SIM-IO16"}));
  // The line goes on with the time the reply took, which varies, so the text waited for stops
  // before it.
  EXPECT_TRUE(sim.WaitForLine("push to " + push_to + ": HTTP/1.1 200 OK, reply in "))
      << sim.Output();
  EXPECT_EQ(sim.Stop(3s), 0) << sim.Output();
}

TEST(SimProgramTest, CurlDecodesTheChunkedReplies) {
  SimProcess sim({"--count", "1", "--first-address", Address(40), "--http-port", kHttpPort,
                  "--modbus-port", kModbusPort, "--snmp-port", kSnmpPort, "--interval", "0",
                  "--chunked"});
  ASSERT_TRUE(sim.WaitForLine("Ctrl+C stops.")) << sim.Output();
  const std::string url = "http://" + Address(40) + ":" + kHttpPort + "/status.xml?a=admin:tupol";
  // --raw leaves the chunk sizes in the output. The second call lets curl take them out, and -i
  // shows the header that announced them.
  const std::string raw = ProgramOutput({"/usr/bin/curl", "-s", "--raw", "--max-time", "5", url});
  const std::string decoded = ProgramOutput({"/usr/bin/curl", "-s", "-i", "--max-time", "5", url});
  EXPECT_TRUE(raw.starts_with("100\r\n<?xml")) << raw;  // a first chunk of 256 bytes
  EXPECT_NE(decoded.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << decoded;
  // The 4 skips the blank line itself, two line ends of two characters each.
  const std::string body = decoded.substr(decoded.find("\r\n\r\n") + 4);
  EXPECT_TRUE(body.starts_with("<?xml")) << body;
  // The beginning and the end are both checked: a chunk size left in front or a last chunk lost
  // would show here.
  EXPECT_TRUE(body.ends_with("</root>\r\n")) << body;
  EXPECT_EQ(komumikacna::ParseModelFirmware(decoded).model, "SIM-IO8");
}

TEST(SimProgramTest, StartFailuresAndHelpExitAtOnceWithTheirReason) {
  // Keeps its address occupied for the whole test, so that the first case below has something to
  // collide with.
  SimProcess first({"--count", "1", "--first-address", Address(30), "--http-port", kHttpPort,
                    "--modbus-port", kModbusPort, "--snmp-port", kSnmpPort, "--interval", "0"});
  ASSERT_TRUE(first.WaitForLine("Ctrl+C stops.")) << first.Output();
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string output_part;
  };
  // The first case takes other HTTP, Modbus and SNMP ports, which leaves the discovery port as the
  // only clash; 98 is Linux's number for an address already in use. A failed start exits with 1, a
  // bad argument with 2, and the two that only print text with 0.
  const Case cases[] = {
      {{"--first-address", Address(30), "--http-port", "8081", "--modbus-port", "1503",
        "--snmp-port", "1162"},
       1,
       "kovraf-sim: discovery at " + Address(30) + ":30303: error 98 : "},
      {{"--first-address", "10.0.0.1"}, 2, "must lie within 127.0.0.1 to 127.255.255.254"},
      {{"--help"}, 0, "--communities R,W"},
      {{"--version"}, 0, "kovraf-sim 1."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // The program's path goes in front, since the first argument is by convention the program's
    // own name.
    arguments.insert(arguments.begin(), KOVRAF_SIM_PATH);
    const testing_support::ProgramResult result = RunProgram(KOVRAF_SIM_PATH, arguments, {}, 10s);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_NE(result.output.find(c.output_part), std::string::npos) << result.output;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must come before the tests run: the simulators and sockets they start then belong to the new
  // namespace, and Address() can use the plain 127.0.0.x range.
  isolated = testing_support::IsolateNetwork();
  return RUN_ALL_TESTS();
}
