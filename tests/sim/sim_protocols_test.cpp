// The simulator's protocol logic without sockets, read back with the tool's own parsers:
// what the tool makes of a simulated controller is what these tests pin down.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "komumikacna/discovery/discovery.h"
#include "komumikacna/discovery/model_firmware.h"
#include "komumikacna/http/chunked.h"
#include "komumikacna/http/http_requests.h"
#include "komumikacna/http/push_summary.h"
#include "komumikacna/modbus/modbus.h"
#include "sim/controller.h"
#include "sim/discovery_answer.h"
#include "sim/http_answer.h"
#include "sim/modbus_map.h"
#include "sim/notifications.h"
#include "sim/sim_options.h"
#include "sim/snmp_agent.h"
#include "snmp/snmp_message.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// Parses arguments that must be valid. A parse error is recorded with EXPECT, which does not end
// the test, so the options come back even then and later checks may fail as a consequence.
SimOptions Options(std::vector<std::string_view> arguments) {
  ParsedOptions parsed = ParseSimOptions(arguments);
  EXPECT_EQ(parsed.error, "");
  return parsed.options;
}

// The controller most tests here use: number 2 of three, built on the first call and kept until
// the program ends, so the reference stays valid. It is const because tests share it; a test that
// switches outputs makes controllers of its own. Expected values such as 02:6B:76:00:00:02,
// key-000002 and SIM-IO16 rest on the index 1.
const Controller& Second() {
  static const std::deque<Controller> controllers = MakeControllers(Options({"--count", "3"}));
  return controllers[1];
}

TEST(SimOptionsTest, CommandLinesAndTheirErrors) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--count", "1000", "--first-address", "127.1.0.1", "--interval=0"}, ""},
      {{"--communities", "r,w", "--push-format", "json", "--trap-to", "localhost:9162"}, ""},
      {{"--count", "0"}, "bad value for --count: 0"},
      {{"--count"}, "missing value for --count"},
      {{"--http-port", "65536"}, "bad value for --http-port: 65536"},
      {{"--trap-to", "127.0.0.1"}, "bad value for --trap-to: 127.0.0.1"},
      {{"--communities", "public"}, "bad value for --communities: public"},
      {{"--push-format", "yaml"}, "bad value for --push-format: yaml"},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--first-address", "192.168.1.10"},
       "the controllers' addresses must lie within 127.0.0.1 to 127.255.255.254"},
      {{"--first-address", "127.255.255.250", "--count", "6"},
       "the controllers' addresses must lie within 127.0.0.1 to 127.255.255.254"},
  };
  for (const Case& c : cases) {
    // The number of arguments is printed only to help find the failing case in the table.
    EXPECT_EQ(ParseSimOptions(c.arguments).error, c.error) << c.arguments.size();
  }
  const SimOptions options = Options({"--communities", "r,w", "--trap-to", "localhost:9162"});
  EXPECT_EQ(options.read_community, "r");
  EXPECT_EQ(options.write_community, "w");
  EXPECT_EQ(options.trap_to.host, "localhost");
  EXPECT_EQ(options.trap_to.port, "9162");
}

TEST(SimControllersTest, EachHasItsAddressIdentityAndADiscoveryReplyTheToolParses) {
  const std::deque<Controller> controllers =
      MakeControllers(Options({"--count", "300", "--first-address", "127.0.0.254"}));
  EXPECT_EQ(controllers[0].address, "127.0.0.254");
  EXPECT_EQ(controllers[2].address, "127.0.1.0");
  // The MAC ends in the controller's number counted from 1: index 299 is number 300, which is
  // 0x012C, hence 01:2C.
  EXPECT_EQ(controllers[299].mac, "02:6B:76:00:01:2C");
  const komumikacna::DiscoveryReply parsed =
      komumikacna::ParseDiscoveryReply(DiscoveryReply(controllers[1], "8080"));
  EXPECT_EQ(parsed.hostname, "iosim-0002");
  EXPECT_EQ(parsed.serial, "02:6B:76:00:00:02");
  EXPECT_EQ(parsed.address, "http://127.0.0.255:8080");
  // Port 80 is left out of the address because it is the default for http; 8080 above has to be
  // shown.
  EXPECT_EQ(komumikacna::ParseDiscoveryReply(DiscoveryReply(controllers[1], "80")).address,
            "http://127.0.0.255");
  EXPECT_TRUE(IsDiscoveryRequest("Discovery: Who is out there?"));
  // A reply must not pass for a request, or one controller's answer could set off answers from
  // others.
  EXPECT_FALSE(IsDiscoveryRequest(DiscoveryReply(controllers[1], "80")));
}

TEST(SimHttpTest, PagesLoginsAndTheirReplies) {
  HttpSite site{"admin", "tupol", false, 0};
  const std::string basic = "Authorization: Basic " + komumikacna::Base64Encode("admin:tupol");
  struct Case {
    std::string request;
    std::string status_line;
  };
  // The less obvious cases: the header name and the word "basic" match in any case and with extra
  // spaces before the credentials; credentials after the blank line belong to the body and do not
  // log in; "/" and an unknown path are answered without a login; and a POST is refused for its
  // method before the missing login matters.
  const Case cases[] = {
      {komumikacna::StatusXmlRequest("admin", "tupol"), "HTTP/1.1 200 OK"},
      {komumikacna::StatusXmlRequest("admin", "wrong"), "HTTP/1.1 401 Unauthorized"},
      {"GET /status.xml HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
      {komumikacna::LogCsvRequest("127.0.0.3", "admin", "tupol"), "HTTP/1.1 200 OK"},
      {"GET /logger/log.csv HTTP/1.1\r\nauthorization:  basic " +
           komumikacna::Base64Encode("admin:tupol") + "\r\n\r\n",
       "HTTP/1.1 200 OK"},
      {komumikacna::LogCsvRequest("127.0.0.3", "admin", "x"), "HTTP/1.1 401 Unauthorized"},
      {"GET /logger/log.csv HTTP/1.1\r\n\r\n" + basic + "\r\n\r\n", "HTTP/1.1 401 Unauthorized"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST /status.xml?a=admin:tupol HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const Case& c : cases) {
    const std::string reply = AnswerHttp(c.request, Second(), site, 0s).reply;
    // If the reply had no line end, find would give npos and substr the whole reply, so the
    // comparison fails and shows it instead of throwing.
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status_line) << c.request;
  }

  // Reuses the first two cases, the good login and the wrong password, so their order in the table
  // matters. The tool must read model and firmware from the first and fall back to "?" for the
  // second.
  const std::string good = AnswerHttp(cases[0].request, Second(), site, 0s).reply;
  const komumikacna::ModelFirmware read = komumikacna::ParseModelFirmware(good);
  EXPECT_EQ(read.model, "SIM-IO16");
  EXPECT_EQ(read.firmware, "2.1.3");
  EXPECT_EQ(komumikacna::ParseModelFirmware(AnswerHttp(cases[1].request, Second(), site, 0s).reply)
                .model,
            "?");
}

TEST(SimHttpTest, ChunkedRepliesDecodeToThePlainBody) {
  HttpSite plain{"admin", "tupol", false, 0};
  // Differs from the plain site only in the third field, which switches chunked transfer on, so
  // both replies must carry the same body.
  HttpSite chunked{"admin", "tupol", true, 0};
  const std::string request = komumikacna::LogCsvRequest("h", "admin", "tupol");
  // An hour of run time gives the log enough rows for its body to need more than one chunk.
  const std::string whole = AnswerHttp(request, Second(), plain, 3600s).reply;
  const std::string coded = AnswerHttp(request, Second(), chunked, 3600s).reply;
  ASSERT_NE(coded.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  const std::string body = whole.substr(whole.find("\r\n\r\n") + 4);
  ASSERT_GT(body.size(), 256u * 3);  // several chunks
  const std::string decoded = komumikacna::DecodeChunked(coded);
  // The decoder's result still holds the headers, so the body is again cut out after the blank
  // line before it is compared.
  EXPECT_EQ(decoded.substr(decoded.find("\r\n\r\n") + 4), body);
}

TEST(SimHttpTest, TheLogGrowsByOneRowPerPeriod) {
  HttpSite site{"admin", "tupol", false, 0};
  const std::string request = komumikacna::LogCsvRequest("h", "admin", "tupol");
  // Counts line ends in the body, which works because each row, the header included, ends with
  // one.
  const auto rows = [&](Clock::duration since_start) {
    const std::string reply = AnswerHttp(request, Second(), site, since_start).reply;
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    return std::count(body.begin(), body.end(), '\n') - 1;  // without the header row
  };
  // The first row is there from the start and another is added when a full period has passed: 1
  // row at 0 s, still 1 a second before the first period ends, and 1 + 3 = 4 after three periods.
  EXPECT_EQ(rows(0s), 1);
  EXPECT_EQ(rows(std::chrono::seconds(kLogPeriodS - 1)), 1);
  EXPECT_EQ(rows(std::chrono::seconds(kLogPeriodS * 3)), 4);
}

TEST(SimModbusTest, LiveRegistersReadAsTheToolShowsThem) {
  const LiveValues values = ReadLiveValues(Second(), 100s);
  std::uint16_t registers[kLiveRegisterCount] = {};
  FillLiveRegisters(values, 0x05, registers);
  std::string bytes;
  // Lays the registers out as Modbus sends them, high byte first, because the tool's converters
  // work on received bytes. Registers 0 and 1 become bytes 0 to 3, and registers 2 and 3 become
  // bytes 4 to 7.
  for (const std::uint16_t word : registers) {
    bytes += static_cast<char>(word >> 8);
    bytes += static_cast<char>(word & 0xFF);
  }
  EXPECT_NEAR(komumikacna::BytesToSingle(bytes), values.temperature, 1e-4);
  EXPECT_EQ(static_cast<std::uint32_t>(komumikacna::BytesToInt32(bytes.substr(4))), values.counter);
  // A counter above 65535 needs both of its registers, so the comparison above would notice a lost
  // high word.
  EXPECT_GT(values.counter, 65535u);
  EXPECT_EQ(registers[4], 0x05);
  EXPECT_EQ(registers[5], TemperatureTenths(values.temperature));
  EXPECT_EQ(registers[7], 100);
}

TEST(SimNotificationsTest, PushesSummariseWithIdKeyAndDevice) {
  const LiveValues values = ReadLiveValues(Second(), 5s);
  const std::string expected = "ID: 02:6B:76:00:00:02\tKey: key-000002\r\nDevice: SIM-IO16";
  for (const PushFormat format : {PushFormat::Xml, PushFormat::Json}) {
    const std::string request = PushRequest(Second(), values, format, {"127.0.0.1", "1080"});
    EXPECT_EQ(komumikacna::PushSummary(request), expected);
    const std::size_t body = request.find("\r\n\r\n") + 4;
    // The declared length must equal the bytes after the blank line, counted from the finished
    // request.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(request.size() - body) + "\r\n"),
              std::string::npos);
  }
}

TEST(SimNotificationsTest, TrapsOfBothVersionsDecode) {
  const LiveValues values = ReadLiveValues(Second(), 123s);
  snmp::SnmpMessage v2c;
  ASSERT_TRUE(v2c.Decode(TrapV2c(Second(), values, "quorin")));
  EXPECT_EQ(v2c.Version, snmp::kVersion2c);
  EXPECT_EQ(v2c.Community, "quorin");
  EXPECT_EQ(v2c.PDUType, 0xA7);
  // Uptime is in hundredths of a second, so 123 s reads as 12300. Version 2c carries it and the
  // trap's identity as varbinds, while version 1 below has header fields for them.
  EXPECT_EQ(v2c.ValueOfOID("1.3.6.1.2.1.1.3.0"), "12300");
  EXPECT_EQ(v2c.ValueOfOID("1.3.6.1.6.3.1.1.4.1.0"), kStatusTrapOid);
  EXPECT_EQ(v2c.ValueOfOID("1.3.6.1.4.1.38783.1.3.0"), "02:6B:76:00:00:02");

  snmp::SnmpMessage v1;
  ASSERT_TRUE(v1.Decode(TrapV1(Second(), values, "quorin")));
  EXPECT_EQ(v1.Version, snmp::kVersion1);
  EXPECT_EQ(v1.PDUType, snmp::kPduTrapV1);
  EXPECT_EQ(v1.OldTrapEnterprise, "1.3.6.1.4.1.38783");
  EXPECT_EQ(v1.OldTrapHost, Second().address);
  // Generic type 6 means enterprise specific, so the enterprise OID and the specific number 1
  // together identify the trap.
  EXPECT_EQ(v1.OldTrapGen, 6);
  EXPECT_EQ(v1.OldTrapSpec, 1);
  EXPECT_EQ(v1.OldTrapTimeTicks, 12300u);
  EXPECT_EQ(v1.ValueOfOID("1.3.6.1.4.1.38783.1.1.0"), "SIM-IO16");
}

// Every prefix of a request, in a buffer of exactly its size, so that a sanitizer catches any
// read past the end.
template <class Handle>
void ForEachTruncation(const std::string& whole, Handle handle) {
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    const auto copy = std::make_unique<char[]>(size);
    std::copy_n(whole.data(), size, copy.get());
    // The view is valid only during this call, since the copy is freed at the end of each round.
    // The flag is true for the last, complete size alone.
    handle(std::string_view(copy.get(), size), size == whole.size());
  }
}

TEST(SimRequestsTest, EveryTruncatedSnmpRequestGoesUnansweredAndTheWholeOneIsAnswered) {
  std::deque<Controller> controllers = MakeControllers(Options({}));
  const SnmpCommunities communities{"quorin", "tesmald"};
  SnmpAgent agent(controllers[0], communities);
  // The same two varbinds go out as a Get and as a Set. Both use the write community, which must
  // therefore allow reading too.
  for (const std::int32_t pdu : {snmp::kPduGetRequest, snmp::kPduSetRequest}) {
    snmp::SnmpMessage request;
    request.Version = snmp::kVersion2c;
    request.Community = "tesmald";
    request.PDUType = pdu;
    request.AddVarbind("1.3.6.1.2.1.1.6.0", "Shelf 4", snmp::kTypeOctetString);
    request.AddVarbind("1.3.6.1.4.1.38783.5.1.2.0", "1", snmp::kTypeInteger);
    ForEachTruncation(request.Encode(), [&](std::string_view datagram, bool whole) {
      const SnmpAgent::Answer answer = agent.Handle(datagram, 1s);
      EXPECT_EQ(answer.reply.empty(), !whole) << datagram.size();
    });
  }
  EXPECT_EQ(controllers[0].outputs, 0x02);  // the whole Set switched output 2 on
}

TEST(SimRequestsTest, GetBulkAnswersWhatRepeatedGetNextAnswers) {
  std::deque<Controller> controllers = MakeControllers(Options({}));
  const SnmpCommunities communities{"quorin", "tesmald"};
  SnmpAgent agent(controllers[0], communities);
  auto ask = [&agent](std::int32_t pdu, std::int32_t non_repeaters, std::int32_t repetitions,
                      const std::vector<std::string>& oids) {
    snmp::SnmpMessage request;
    request.Version = snmp::kVersion2c;
    request.Community = "quorin";
    request.PDUType = pdu;
    // GetBulk uses the places of error status and error index for non-repeaters and repetitions,
    // so one helper can build both kinds of request; GetNext passes zeros.
    request.ErrorStatus = non_repeaters;
    request.ErrorIndex = repetitions;
    for (const std::string& oid : oids) request.AddVarbind(oid, "", snmp::kTypeNull);
    snmp::SnmpMessage reply;
    EXPECT_TRUE(reply.Decode(agent.Handle(request.Encode(), 1s).reply));
    std::vector<std::string> found;
    for (int i = 0; i < reply.VarbindCount(); ++i) {
      // Only OID and value type are kept, so the comparisons below cover which objects come and in
      // what order, not their values.
      found.push_back(reply.VarbindAt(i)->OID + "=" +
                      std::to_string(reply.VarbindAt(i)->ValueType));
    }
    return found;
  };
  // Every object in order by GetNext, to the end of the MIB.
  std::vector<std::string> walked;
  std::string oid = "1.3.6.1.2.1.1";
  // The bound ends the walk even if the agent never reports the end of the MIB. It also matches
  // the 100 repetitions asked of the single GetBulk below, which must be able to hold the whole
  // walk.
  for (int step = 0; step < 100; ++step) {
    const std::vector<std::string> next = ask(snmp::kPduGetNextRequest, 0, 0, {oid});
    ASSERT_EQ(next.size(), 1u);
    walked.push_back(next[0]);
    oid = next[0].substr(0, next[0].find('='));
    if (next[0].ends_with("=130")) break;  // endOfMibView
  }
  ASSERT_GT(walked.size(), 20u);
  // One GetBulk for all of it stops at the end of the MIB...
  EXPECT_EQ(ask(snmp::kPduGetBulkRequest, 0, 100, {"1.3.6.1.2.1.1"}), walked);
  // ...one of three repetitions gives the first three, and a non-repeater comes once, first.
  EXPECT_EQ(ask(snmp::kPduGetBulkRequest, 0, 3, {"1.3.6.1.2.1.1"}),
            std::vector<std::string>(walked.begin(), walked.begin() + 3));
  // One non-repeater and two repetitions of the other OID make 1 + 2 = 3 varbinds.
  const std::vector<std::string> mixed =
      ask(snmp::kPduGetBulkRequest, 1, 2, {"1.3.6.1.2.1.1.4.0", "1.3.6.1.2.1.1"});
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0], walked[4]);  // after sysContact: sysName
  EXPECT_EQ(std::vector<std::string>(mixed.begin() + 1, mixed.end()),
            std::vector<std::string>(walked.begin(), walked.begin() + 2));
}

TEST(SimRequestsTest, EveryTruncatedHttpRequestGetsAReply) {
  const HttpSite site{"admin", "tupol", true, 0};
  for (const std::string& request :
       {komumikacna::StatusXmlRequest("admin", "tupol"),
        komumikacna::LogCsvRequest("127.0.0.2", "admin", "tupol")}) {
    // Unlike the SNMP agent, which stays silent on a cut datagram, the HTTP side must answer every
    // prefix, even the empty one. The flag is ignored because whole and cut requests face the same
    // check, and the status itself is left open.
    ForEachTruncation(request, [&](std::string_view received, bool) {
      EXPECT_TRUE(AnswerHttp(received, Second(), site, 0s).reply.starts_with("HTTP/1.1 "));
    });
  }
}

}  // namespace
}  // namespace sim
