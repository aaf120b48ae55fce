// The SNMP page's rules and its Get and Set reports, against a small agent on loopback,
// and the session's reply host.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "loopback_snmp_agent.h"
#include "net/socket.h"
#include "snmp/snmp_get_set.h"
#include "snmp/snmp_session.h"
#include "snmp_test_bytes.h"

namespace {

using snmp_test::CommunityMessage;
using snmp_test::Hex;
using snmp_test::Octets;
using snmp_test::VarbindElement;
using testing_support::LoopbackSnmpAgent;
using Lines = std::vector<std::string>;

// The OID that PageInput's prefix and id join to. Reports print it as text, and on the wire its
// arc 38783 takes three bytes, 82 AE 7F, because 2*16384 + 46*128 + 127 = 38783.
constexpr const char* kStartOid = "1.3.6.1.4.1.38783.5.1.1.0";

TEST(SnmpOidText, JoinsAndTidiesThePrefixAndTheId) {
  struct Case {
    const char* prefix;
    const char* id;
    const char* oid;
  };
  // A dot is put between the two parts even when one is already there, and the doubles are then
  // reduced. The prefix with seven dots thus makes eight, which shrink to one, while eight make
  // nine and leave two, as three rounds of turning ".." into "." would (8-4-2-1, 9-5-3-2). A
  // trailing dot stays when the id is empty.
  const Case cases[] = {
      {"1.3.6.1.4.1.38783.", "5.1.1.0", kStartOid},
      {"1.3.6.1.4.1.38783", "5.1.1.0", kStartOid},
      {"1.3.6.1.4.1.38783.", ".5.1.1.0", kStartOid},
      {"1.3.6.1.4.1.38783.", "", "1.3.6.1.4.1.38783."},
      {"1.......", "2", "1.2"},    // eight dots in a row become one
      {"1........", "2", "1..2"},  // nine keep two
      {" 1. 3 ", "6 ", "1.3.6"},
      {"", "", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "|" + c.id);
    EXPECT_EQ(snmp::OidText(c.prefix, c.id), c.oid);
  }
}

TEST(SnmpOidKey, OidsAndNamesPassBlanksAndControlsDoNot) {
  // A key that passes comes back unchanged and a refused one comes back as '\0'. Backspace passes
  // although the other control characters tried here do not.
  for (const char key : std::string("0123456789.\baZ-:\"'_")) EXPECT_EQ(snmp::FilterOidKey(key), key);
  for (const char key : std::string(" \r\n\t\x7f\x01")) EXPECT_EQ(snmp::FilterOidKey(key), '\0');
}

// The page hands over a position in this list, not a type code, so reordering kValueTypes changes
// what a Set sends.
TEST(SnmpValueTypes, ListPositionGivesTheCode) {
  const std::pair<const char*, std::int32_t> expected[] = {
      {"BOOL", 1},    {"INTEGER", 2}, {"OCTSTR", 4},   {"NULL", 5},       {"OBJID", 6},
      {"ENUM", 10},   {"SEQ", 48},    {"SETOF", 49},   {"IPADDR", 64},    {"COUNTER", 65},
      {"GAUGE", 66},  {"TIMETICKS", 67}, {"OPAQUE", 68}, {"COUNTER64", 70}};
  // Fatal on purpose: the loop below indexes both tables with one counter.
  ASSERT_EQ(std::size(expected), snmp::kValueTypes.size());
  for (std::size_t i = 0; i < snmp::kValueTypes.size(); ++i) {
    EXPECT_STREQ(snmp::kValueTypes[i].name, expected[i].first);
    EXPECT_EQ(snmp::ValueTypeCode(static_cast<int>(i)), expected[i].second);
  }
  // Positions outside the list, -1 and one past the last of the 14 entries, fall back to INTEGER's
  // code 2.
  EXPECT_EQ(snmp::ValueTypeCode(-1), 2);
  EXPECT_EQ(snmp::ValueTypeCode(14), 2);
}

// The two communities differ so that the captured request bytes show which one an action used.
// Value type position 1 is INTEGER, so the value "1" goes out as 02 01 01.
snmp::SnmpPageInput PageInput(const std::string& port) {
  snmp::SnmpPageInput input;
  input.address = "127.0.0.1";
  input.port = port;
  input.oid_prefix = "1.3.6.1.4.1.38783.";
  input.oid_id = "5.1.1.0";
  input.read_community = "quorin";
  input.write_community = "tesmald";
  input.value = "1";
  input.value_type_position = 1;
  return input;
}

// The report without its first line, after checking that line is the local time.
Lines AfterTimeLine(const Lines& report) {
  // A function that returns a value cannot use ASSERT, so the failure is recorded here and the
  // early return keeps front() off an empty report.
  EXPECT_FALSE(report.empty());
  if (report.empty()) return {};
  EXPECT_TRUE(std::regex_match(report.front(), std::regex(R"(\d{8}-\d{6}\.\d{3})")))
      << report.front();
  return Lines(report.begin() + 1, report.end());
}

// Builds an SNMPv2c GetResponse (0xA2). The error index is 1 whenever an error status is given.
// The community is the read one even when it answers a Set sent with "tesmald", so the Set tests
// also rely on the reply's community not being compared.
std::string Response(const std::string& varbinds, std::int32_t id = 1, std::int32_t error = 0) {
  return CommunityMessage(1, "quorin", 0xA2, id, varbinds, error, error ? 1 : 0);
}

TEST(SnmpGetAction, ListsEveryValueOfTheReply) {
  LoopbackSnmpAgent agent([](const std::string&) {
    // The second value is TimeTicks: tag 43, length 2, then 0x3039 = 12345, which the report
    // prints as a plain number.
    return Response(VarbindElement(kStartOid, Octets("21.5 C")) +
                    VarbindElement("1.3.6.1.2.1.1.3.0", Hex("43 02 30 39")));
  });
  const Lines report = snmp::SnmpGetAction(PageInput(agent.Port()));
  EXPECT_EQ(AfterTimeLine(report),
            (Lines{std::string("SNMP Get:\t") + kStartOid + "\tFrom: 127.0.0.1:" + agent.Port(),
                   "Response MIB 0:\t21.5 C", "Response MIB 1:\t12345", ""}));
  // The request: SNMPv2c GetRequest, read community, request id 1, the OID with NULL.
  ASSERT_EQ(agent.Requests().size(), 1u);
  // The lengths nest: 0x2A = 42 is 3 bytes of version, 8 of community and 31 of PDU. The PDU's own
  // 0x1D = 29 is three 3-byte integers and a 20-byte varbind list.
  EXPECT_EQ(agent.Requests()[0],
            Hex("30 2A 02 01 01 04 06") + "quorin" +
                Hex("A0 1D 02 01 01 02 01 00 02 01 00 30 12 30 10 06 0C 2B 06 01 04 01 82 AE 7F"
                    "05 01 01 00 05 00"));
}

TEST(SnmpGetAction, ReplyWithAnotherIdOrNoVarbindsIsStillTheReply) {
  // The request carries id 1, so 4711 shows that the ids are not matched. With no varbinds the
  // report has neither a value line nor an error line.
  LoopbackSnmpAgent agent([](const std::string&) { return Response("", 4711); });
  EXPECT_EQ(AfterTimeLine(snmp::SnmpGetAction(PageInput(agent.Port()))),
            (Lines{std::string("SNMP Get:\t") + kStartOid + "\tFrom: 127.0.0.1:" + agent.Port(), ""}));
}

TEST(SnmpGetAction, FailuresReportTheReplyHostAndZeroErrors) {
  // Undecodable reply: the sender is known, the exchange fails.
  LoopbackSnmpAgent junk([](const std::string&) { return std::string("not snmp"); });
  EXPECT_EQ(AfterTimeLine(snmp::SnmpGetAction(PageInput(junk.Port()))),
            (Lines{std::string("SNMP Get:\t") + kStartOid + "\tFrom: 127.0.0.1:" + junk.Port(),
                   "SNMP Error:\t0 0", ""}));

  // Nothing listens: the system reports the refusal while we wait.
  std::string closed_port;
  {
    // Port "0" lets the system choose a free port. The probe must be gone before the Get runs,
    // hence the inner block; otherwise the request would reach a bound socket and time out instead
    // of being refused.
    net::UdpSocket probe;
    ASSERT_TRUE(probe.Bind("127.0.0.1", "0"));
    closed_port = std::to_string(probe.LocalPort());
  }
  EXPECT_EQ(AfterTimeLine(snmp::SnmpGetAction(PageInput(closed_port))),
            (Lines{std::string("SNMP Get:\t") + kStartOid + "\tFrom: 0.0.0.0:" + closed_port,
                   "SNMP Error:\t0 0", ""}));

  // No address: nothing is sent, the reply host stays empty.
  snmp::SnmpPageInput nowhere = PageInput("161");
  nowhere.address.clear();
  EXPECT_EQ(AfterTimeLine(snmp::SnmpGetAction(nowhere)),
            (Lines{std::string("SNMP Get:\t") + kStartOid + "\tFrom: :161", "SNMP Error:\t0 0", ""}));
}

TEST(SnmpGetAction, SilentAgentFailsAfterTheFiveSecondTimeOut) {
  LoopbackSnmpAgent silent([](const std::string&) { return std::nullopt; });
  const auto start = std::chrono::steady_clock::now();
  const Lines report = snmp::SnmpGetAction(PageInput(silent.Port()));
  // Only a lower bound is checked, with 100 ms of slack below the five seconds, so a slow machine
  // cannot fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_EQ(AfterTimeLine(report),
            (Lines{std::string("SNMP Get:\t") + kStartOid + "\tFrom: 0.0.0.0:" + silent.Port(),
                   "SNMP Error:\t0 0", ""}));
  EXPECT_EQ(silent.Requests().size(), 1u);  // no retry
}

TEST(SnmpSetAction, SendsTheValueByTypeAndListsTheReply) {
  struct Case {
    int position;
    const char* value_element;
    const char* value_text;  // as the echo decodes: BOOL went out as the character "1"
  };
  // Each element is type, length, content. OCTSTR and BOOL both carry the character "1" (0x31),
  // but BOOL is read back as a number, hence "49". Position 9 is COUNTER, code 65, which is tag
  // 0x41.
  const Case cases[] = {
      {1, "02 01 01", "1"}, {2, "04 01 31", "1"}, {0, "01 01 31", "49"}, {9, "41 01 01", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // The agent echoes the request's varbind and adds one of its own.
    const std::string echoed = VarbindElement(kStartOid, Hex(c.value_element));
    // The handler holds the echoed element by reference, so that string is declared before the
    // agent and outlives it.
    LoopbackSnmpAgent agent([&](const std::string&) {
      return Response(VarbindElement("1.3.6.1.2.1.1.5.0", Octets("other")) + echoed);
    });
    snmp::SnmpPageInput input = PageInput(agent.Port());
    input.value_type_position = c.position;
    const Lines report = snmp::SnmpSetAction(input);
    // The request's varbind comes second in the reply, so the "SNMP Response" line has to be found
    // by OID and not by position.
    EXPECT_EQ(AfterTimeLine(report),
              (Lines{std::string("SNMP Set:\t") + kStartOid + "\tTo: 127.0.0.1:" + agent.Port(),
                     std::string("SNMP Response:\t") + c.value_text, "Response MIB 0:\tother",
                     std::string("Response MIB 1:\t") + c.value_text, ""}));
    ASSERT_EQ(agent.Requests().size(), 1u);
    EXPECT_EQ(agent.Requests()[0],
              CommunityMessage(1, "tesmald", 0xA3, 1, echoed));
  }
}

TEST(SnmpSetAction, ErrorStatusInTheReplyCountsAsSuccess) {
  LoopbackSnmpAgent agent([](const std::string&) {
    return Response(VarbindElement(kStartOid, Hex("02 01 01")), 1, 17);
  });
  snmp::SnmpPageInput input = PageInput(agent.Port());
  // The trailing dot survives in the OID text but not in the decoded reply, so the text comparison
  // fails and "SNMP Response" stays blank, while the value is still listed as MIB 0.
  input.oid_id = "5.1.1.0.";  // the reply's OID differs: no value matches
  EXPECT_EQ(AfterTimeLine(snmp::SnmpSetAction(input)),
            (Lines{std::string("SNMP Set:\t") + kStartOid + ".\tTo: 127.0.0.1:" + agent.Port(),
                   "SNMP Response:\t", "Response MIB 0:\t1", ""}));
}

TEST(SnmpSessionExchange, ReplyHostFollowsTheExchange) {
  snmp::SnmpCredentials credentials;
  credentials.community = "quorin";
  snmp::SnmpMessage query;
  query.PDUType = snmp::kPduGetRequest;
  query.AddVarbind("1.3.6.1", "", snmp::kTypeNull);

  LoopbackSnmpAgent silent([](const std::string&) { return std::nullopt; });
  snmp::SnmpSession session("127.0.0.1", silent.Port(), credentials, 200);
  EXPECT_EQ(session.HostIP(), "");
  snmp::SnmpMessage reply;
  // A preset value that would change if the timed-out exchange cleared or filled the reply.
  reply.ErrorStatus = 5;
  EXPECT_EQ(session.Exchange(query, reply), "no reply within 200 ms");
  EXPECT_EQ(session.HostIP(), "0.0.0.0");
  EXPECT_EQ(reply.ErrorStatus, 5);  // nothing came to decode

  snmp::SnmpSession unsent("", "161", credentials, 200);
  EXPECT_NE(unsent.Exchange(query, reply), "");
  EXPECT_EQ(unsent.HostIP(), "");
}

}  // namespace
