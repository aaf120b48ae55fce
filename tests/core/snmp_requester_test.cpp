// The SNMP requester without sockets: what it sends and what it makes of an agent's answers,
// the answers built with the codec as an agent would send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmp/snmp_requester.h"
#include "snmp/usm_key_cache.h"
#include "snmp/usm_outgoing.h"
#include "snmp_test_bytes.h"

namespace {

using snmp::SnmpMessage;
using snmp::SnmpStep;
using Kind = SnmpStep::Kind;

const std::string kEngine = snmp_test::Hex("80 00 1F 88 04 6B 6F 76 72");
const std::string kOtherEngine = snmp_test::Hex("80 00 1F 88 04 6F 74 68 65 72");
constexpr const char* kOid = "1.3.6.1.2.1.1.1.0";
constexpr std::string_view kUnknownUser = "1.3.6.1.6.3.15.1.1.3.0";
// This user authenticates but has no privacy protocol, so its messages go out as AuthNoPriv, the
// higher of the two levels AgentSays can produce.
const snmp::UsmUser kAuthUser{"ops", snmp::AuthModes::AuthSHA1, "auth-pass-1", std::nullopt, ""};
const snmp::UsmUser kPlainUser{"plain", std::nullopt, "", std::nullopt, ""};

// What the agent sends back, relative to the request it answers.
struct Answer {
  // The tests fill this aggregate by position: type, report, authenticated, engine, boots, time,
  // id offset. A field inserted in between would shift their values, so a new one belongs at the
  // end with a default.
  std::int32_t pdu_type = snmp::kPduReport;
  std::string_view report;  // the counter a report names
  bool authenticated = false;
  std::string engine = kEngine;
  std::int32_t boots = 7;
  std::int32_t time = 4000;
  std::int32_t id_offset = 0;  // not 0: another request's id
};

// The end of an SNMPv3 discovery: an unauthenticated report naming the unknown-engine counter.
// What matters is the engine id in its header, which comes from the default kEngine.
Answer Discovered() { return {snmp::kPduReport, snmp::kUnknownEngineId}; }
Answer Response(bool authenticated = true) { return {snmp::kPduResponse, {}, authenticated}; }

class Requester : public testing::Test {
 protected:
  // Runs after the members are built, so the key cache and the context were constructed over a
  // still empty list and have to see the users set here.
  void SetUp() override { users_.Set({kAuthUser, kPlainUser}); }

  snmp::SnmpCredentials V3(const snmp::UsmUser& user) {
    snmp::SnmpCredentials credentials;
    credentials.version = snmp::kVersion3;
    credentials.user = user;
    return credentials;
  }

  static SnmpMessage Get() {
    SnmpMessage query;
    query.PDUType = snmp::kPduGetRequest;
    query.AddVarbind(kOid, "", snmp::kTypeNull);
    return query;
  }

  // The answer to request `id` from user `user`, as the requester's driver decodes it.
  SnmpMessage AgentSays(const Answer& answer, std::int32_t id, const std::string& user) {
    SnmpMessage pdu;
    // The same number becomes the message id of the v3 header below, so an offset of 1 or -1 makes
    // both ids foreign at once.
    pdu.ID = id + answer.id_offset;
    if (answer.pdu_type == snmp::kPduReport) {
      pdu.AddVarbind(std::string(answer.report), "1", snmp::kTypeCounter);
    } else {
      pdu.AddVarbind(kOid, "up", snmp::kTypeOctetString);
    }
    snmp::OutgoingV3 header;
    header.message_id = pdu.ID;
    // Reports and responses do not ask for a report in turn. The reportable flag belongs to
    // requests that expect an answer.
    header.reportable = false;
    header.level = answer.authenticated ? snmp::SecurityLevel::AuthNoPriv
                                        : snmp::SecurityLevel::NoAuthNoPriv;
    header.engine_id = answer.engine;
    header.engine_boots = answer.boots;
    header.engine_time = answer.time;
    header.user = user;
    // USM keys are localized, meaning that one password gives different keys for different
    // engines. They are therefore fetched for the user together with the answer's engine.
    const std::string octets = *snmp::ProtectMessage(
        header, agent_keys_.KeysFor(user, answer.engine),
        snmp::ScopedPdu(answer.engine, {}, answer.pdu_type, pdu.PduContent()), {});
    SnmpMessage decoded;
    // The requester is handed decoded messages, so authentication is checked here, in Decode with
    // the key cache. The requester then judges by the outcome the message carries.
    EXPECT_TRUE(decoded.Decode(octets, &agent_keys_)) << decoded.DecodeFailure;
    return decoded;
  }

  // The engine, boots and time a datagram the requester sent carries.
  SnmpMessage Sent(const SnmpStep& step) {
    // A wrong kind is recorded without stopping, since this function returns a value. Decoding
    // with the agent's keys checks the request's authentication as the agent would.
    EXPECT_EQ(step.kind, Kind::Send);
    SnmpMessage sent;
    EXPECT_TRUE(sent.Decode(step.datagram, &agent_keys_)) << sent.DecodeFailure;
    return sent;
  }

  // Declared first because the key cache and the context are both initialized from it. It is also
  // destroyed after them.
  snmp::UsmUserList users_;
  snmp::UsmKeyCache agent_keys_{users_};  // the agent's side: the same users
  // 100 is the first request id this context gives out, and later requests count on from it.
  snmp::SnmpRequesterContext context_{users_, 100};
};

TEST_F(Requester, CorrectingReportsAreAnsweredOnceEverythingElseEndsTheRequest) {
  // In "unknown engine" the report makes the requester send a new discovery, Discovered() makes it
  // send the request again and Response() ends it: Send, Send, Done. In "resent once only" the
  // same clock report comes twice. The first is answered with a corrected request, the second ends
  // in failure.
  const struct Case {
    const char* name;
    snmp::UsmUser user;
    std::vector<Answer> answers;  // after the discovery's
    std::vector<Kind> steps;      // one after each answer
    std::string failure;
    SnmpStep::Cause cause = SnmpStep::Cause::Other;
  } cases[] = {
      {"answered", kAuthUser, {Response()}, {Kind::Done}, ""},
      {"answered without authentication", kAuthUser, {Response(false)}, {Kind::Failed},
       "the reply was not authenticated"},
      {"a user without authentication needs none", kPlainUser, {Response(false)}, {Kind::Done},
       ""},
      {"other requests' answers pass by",
       kAuthUser,
       {{snmp::kPduResponse, {}, true, kEngine, 7, 4000, 1},
        {snmp::kPduReport, kUnknownUser, false, kEngine, 7, 4000, -1},
        Response()},
       {Kind::Wait, Kind::Wait, Kind::Done},
       ""},
      {"authenticated clock report: resent",
       kAuthUser,
       {{snmp::kPduReport, snmp::kNotInTimeWindow, true, kEngine, 8, 12}, Response()},
       {Kind::Send, Kind::Done},
       ""},
      {"unauthenticated clock report: believed not",
       kAuthUser,
       {{snmp::kPduReport, snmp::kNotInTimeWindow, false, kEngine, 8, 12}},
       {Kind::Failed},
       "agent reports not in time window (usmStatsNotInTimeWindows)",
       SnmpStep::Cause::Report},
      {"unknown engine: discovered again and resent",
       kAuthUser,
       {{snmp::kPduReport, snmp::kUnknownEngineId}, Discovered(), Response()},
       {Kind::Send, Kind::Send, Kind::Done},
       ""},
      {"resent once only",
       kAuthUser,
       {{snmp::kPduReport, snmp::kNotInTimeWindow, true, kEngine, 8, 12},
        {snmp::kPduReport, snmp::kNotInTimeWindow, true, kEngine, 8, 12}},
       {Kind::Send, Kind::Failed},
       "agent reports not in time window (usmStatsNotInTimeWindows)",
       SnmpStep::Cause::Report},
      {"other reports said in words",
       kAuthUser,
       {{snmp::kPduReport, kUnknownUser}},
       {Kind::Failed},
       "agent reports unknown user name (usmStatsUnknownUserNames)",
       SnmpStep::Cause::Report},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own context. A shared one would remember the engine of "agent" from the
    // case before, and Start would skip the discovery that the empty engine id below checks for.
    snmp::SnmpRequesterContext context(users_, 100);
    snmp::SnmpRequester requester(context, "agent", V3(c.user), Get());
    SnmpMessage discovery = Sent(requester.Start(0));
    EXPECT_EQ(discovery.AuthEngineID, "");
    // The discovery is answered without a user name or authentication, as no engine was known to
    // make keys for. The step it yields sends the real request.
    SnmpStep step = requester.Receive(AgentSays(Discovered(), requester.RequestId(), ""), 0);
    ASSERT_EQ(step.kind, Kind::Send);
    std::vector<Kind> steps;
    for (const Answer& answer : c.answers) {
      // Read anew for each answer, because a resend changes the id. After a Wait it is unchanged,
      // so the following answer still fits the pending request.
      const std::int32_t id = requester.RequestId();
      step = requester.Receive(AgentSays(answer, id, c.user.Name), 1000);
      steps.push_back(step.kind);
      if (step.kind == Kind::Send) {
        // A resend under a fresh id lets a late answer to the earlier datagram pass by as another
        // request's.
        EXPECT_NE(requester.RequestId(), id);
      }
    }
    EXPECT_EQ(steps, c.steps);
    // Failure and cause are those of the last step. A request that ends in Done has an empty
    // failure and the cause Other.
    EXPECT_EQ(step.failure, c.failure);
    EXPECT_EQ(step.cause, c.cause);
  }
}

TEST_F(Requester, TheLearntEngineAndClockGoIntoTheNextRequests) {
  snmp::SnmpRequester first(context_, "agent", V3(kAuthUser), Get());
  first.Start(0);
  // The second argument of Receive is the current time in milliseconds, here 10 s. The datagram of
  // the returned step is decoded to see what the agent would get.
  const SnmpMessage asked = Sent(first.Receive(
      AgentSays({snmp::kPduReport, snmp::kUnknownEngineId, false, kEngine, 3, 500},
                first.RequestId(), ""),
      10'000));
  EXPECT_EQ(asked.AuthEngineID, kEngine);
  EXPECT_EQ(asked.UserName, "ops");
  EXPECT_EQ(asked.ID, first.RequestId());
  // Shows that the request was signed with keys made for the engine learnt a moment before, since
  // the agent's side could verify it.
  EXPECT_EQ(asked.Security, snmp::UsmOutcome::Authenticated);
  // The agent's clock after the authenticated report, then counted on locally.
  const SnmpMessage resent = Sent(first.Receive(
      AgentSays({snmp::kPduReport, snmp::kNotInTimeWindow, true, kEngine, 4, 60},
                first.RequestId(), "ops"),
      20'000));
  EXPECT_EQ(resent.AuthEngineBoots, 4);
  EXPECT_EQ(resent.AuthEngineTime, 60);

  // A later request of the context goes straight to the engine, its clock run on by 5 s.
  snmp::SnmpRequester second(context_, "agent", V3(kAuthUser), Get());
  // The first request never finished, yet what it learnt is already in context_. The agent's time
  // was 60 at 20'000 ms, so at 25'000 ms it is 60 + 5 = 65, with the boots still 4.
  const SnmpMessage next = Sent(second.Start(25'000));
  EXPECT_EQ(next.AuthEngineID, kEngine);
  EXPECT_EQ(next.AuthEngineBoots, 4);
  EXPECT_EQ(next.AuthEngineTime, 65);
  EXPECT_NE(next.ID, resent.ID);

  // Another agent's engine is its own.
  snmp::SnmpRequester elsewhere(context_, "other agent", V3(kAuthUser), Get());
  // Engines are kept under the agent name given to the requester, so a new name starts with a
  // discovery, whose engine id is empty.
  EXPECT_EQ(Sent(elsewhere.Start(25'000)).AuthEngineID, "");
}

TEST_F(Requester, ADiscoveryWithoutAnEngineFails) {
  // Two ways to learn nothing: a response in place of the report, although its header does carry
  // kEngine, and a proper report with an empty engine id. The second element spells out Answer
  // because a braced list can be deduced only from elements of one type.
  for (const Answer& answer :
       {Response(false), Answer{snmp::kPduReport, snmp::kUnknownEngineId, false, ""}}) {
    snmp::SnmpRequester requester(context_, "agent", V3(kAuthUser), Get());
    requester.Start(0);
    const SnmpStep step = requester.Receive(AgentSays(answer, requester.RequestId(), ""), 0);
    EXPECT_EQ(step.kind, Kind::Failed);
    EXPECT_EQ(step.failure, "the agent did not tell its engine id");
  }
}

TEST_F(Requester, CommunityRequestsArePairedByIdOrTakeTheFirstResponse) {
  snmp::SnmpCredentials credentials;
  credentials.version = snmp::kVersion1;
  credentials.community = "quorin";
  // With ByRequestId a reply numbered one too high is passed over and the requester goes on
  // waiting. With FirstResponse the same reply ends the request.
  for (const auto pairing : {snmp::ReplyPairing::ByRequestId, snmp::ReplyPairing::FirstResponse}) {
    snmp::SnmpRequester requester(context_, "agent", credentials, Get(), pairing);
    const SnmpMessage sent = Sent(requester.Start(0));
    EXPECT_EQ(sent.Version, snmp::kVersion1);
    EXPECT_EQ(sent.Community, "quorin");
    EXPECT_EQ(sent.ID, requester.RequestId());
    SnmpMessage reply;
    // Version 0 on the wire is SNMPv1. A community message carries no authentication, so Decode
    // gets no key cache here.
    ASSERT_TRUE(reply.Decode(snmp_test::CommunityMessage(0, "quorin", snmp::kPduResponse,
                                                         requester.RequestId() + 1, "")));
    EXPECT_EQ(requester.Receive(reply, 0).kind,
              pairing == snmp::ReplyPairing::FirstResponse ? Kind::Done : Kind::Wait);
    ASSERT_TRUE(reply.Decode(snmp_test::CommunityMessage(0, "quorin", snmp::kPduResponse,
                                                         requester.RequestId(), "")));
    // In the FirstResponse round the request has already ended, so this also shows that a further
    // reply gives Done again.
    EXPECT_EQ(requester.Receive(reply, 0).kind, Kind::Done);
  }
}

TEST_F(Requester, RequestIdsRunOnAndWrapToOne) {
  // Ids are signed 32-bit and stay positive. After 0x7FFFFFFF, the largest, counting starts over
  // at 1, so neither a negative number nor 0 is handed out at the wrap.
  snmp::SnmpRequesterContext context(users_, 0x7FFFFFFE);
  EXPECT_EQ(context.NextId(), 0x7FFFFFFE);
  EXPECT_EQ(context.NextId(), 0x7FFFFFFF);
  EXPECT_EQ(context.NextId(), 1);
}

TEST_F(Requester, NoReplyHintsAtPrivacyOnlyForTheRequestOfAPrivateUser) {
  const snmp::UsmUser secret{"secret", snmp::AuthModes::AuthSHA1, "auth-pass-1",
                             snmp::PrivModes::PrivAES, "priv-pass-1"};
  users_.Set({secret});
  snmp::SnmpRequester requester(context_, "agent", V3(secret), Get());
  requester.Start(0);
  // The discovery is sent unencrypted, so silence at this stage says nothing about the privacy
  // password. The hint has to wait until the encrypted request is out.
  EXPECT_EQ(requester.NoReplyText(300), "no reply within 300 ms");  // still discovering
  requester.Receive(AgentSays(Discovered(), requester.RequestId(), ""), 0);
  EXPECT_EQ(requester.NoReplyText(300),
            "no reply within 300 ms (an agent that cannot decrypt a request may drop it: check "
            "the privacy password and protocol)");
  snmp::SnmpRequester plain(context_, "agent", V3(kAuthUser), Get());
  plain.Start(0);
  // Without a privacy protocol the agent has nothing to decrypt, so the hint would mislead.
  EXPECT_EQ(plain.NoReplyText(300), "no reply within 300 ms");
}

}  // namespace
