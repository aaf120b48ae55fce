// Walking a subtree: against net-snmp's agent (the system group value for value as
// snmpbulkwalk -Cr25 shows it; 1,200 objects in v1, v2c and v3), and against small loopback
// agents for what snmpd never does: tooBig, an OID that does not increase, silence and Stop.
#include "snmp/snmp_walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "loopback_snmp_agent.h"
#include "run_program.h"
#include "snmp/snmp_session.h"
#include "snmpd_process.h"
#include "walk_test_agent.h"

namespace {

using namespace std::chrono_literals;
using snmp::WalkRow;
using testing_support::LoopbackSnmpAgent;
using testing_support::SnmpdProcess;
using testing_support::WalkTestAgent;

// Runs snmp::WalkSubtree over real UDP sessions on the loopback address and checks both what its
// sink receives and the outcome it returns. The Walk helper opens a new session per call and joins
// the batches of rows into one vector, so most tests compare a flat list. The SnmpdWalkTest cases
// share one snmpd, started once for the suite with users and objects that must match the constants
// below. The SnmpWalk cases start their own small agents, whose callbacks bend single replies or
// stay silent.
constexpr const char* kSnmpBulkWalk = "/usr/bin/snmpbulkwalk";
constexpr int kManyObjects = 1200;
constexpr const char* kManyRoot = "1.3.6.1.4.1.38783.9";

// Must agree with the createUser line in SetUpTestSuite in name, protocols and passwords;
// otherwise the v3 walks fail while v1 and v2c still pass.
const snmp::UsmUser kPrivUser{"walker", snmp::AuthModes::AuthSHA512, "auth-pass-1",
                              snmp::PrivModes::PrivAES256, "priv-pass-1"};

// Serves v1 and v2c, which differ here only in the version number. The community is the one that
// the rocommunity line of the snmpd configuration admits.
snmp::SnmpCredentials Community(std::int32_t version) {
  snmp::SnmpCredentials credentials;
  credentials.version = version;
  credentials.community = "quorin";
  return credentials;
}

snmp::SnmpCredentials V3(const snmp::UsmUser& user) {
  snmp::SnmpCredentials credentials;
  credentials.version = snmp::kVersion3;
  credentials.user = user;
  return credentials;
}

struct Walked {
  std::vector<WalkRow> rows;
  snmp::WalkOutcome outcome;
};

// Returns the rows as the sink saw them next to the outcome that WalkSubtree reports, so that a
// test can hold one against the other.
Walked Walk(const std::string& port, const snmp::SnmpCredentials& credentials,
            const std::string& root, int timeout_ms = 5000) {
  snmp::SnmpSession session("127.0.0.1", port, credentials, timeout_ms);
  Walked walked;
  // A walk delivers its rows in several batches, so the sink appends; assigning would keep only
  // the last batch.
  walked.outcome = snmp::WalkSubtree(session, root, [&walked](const std::vector<WalkRow>& rows) {
    walked.rows.insert(walked.rows.end(), rows.begin(), rows.end());
  });
  return walked;
}

class SnmpdWalkTest : public testing::Test {
 protected:
  // Starting snmpd and loading 1,200 objects is done once for the suite. Without snmpd, agent_
  // stays null; SetUp then skips before it touches the pointer, and deleting null in
  // TearDownTestSuite does nothing.
  static void SetUpTestSuite() {
    if (!SnmpdProcess::Installed()) return;
    // The community line serves v1 and v2c. The rouser line asks for the priv level, so the v3
    // walks must both sign and encrypt.
    std::string configuration =
        "rocommunity quorin 127.0.0.1\ncreateUser walker SHA-512 "
        "auth-pass-1 AES-256 priv-pass-1\nrouser walker priv\n";
    for (int i = 1; i <= kManyObjects; ++i) {
      // For i = 7 this gives "override 1.3.6.1.4.1.38783.9.7.0 octet_str value-7". The tests below
      // rely on this OID pattern, on the numbering from 1 and on the value text.
      configuration += "override " + std::string(kManyRoot) + "." + std::to_string(i) +
                       ".0 octet_str value-" + std::to_string(i) + "\n";
    }
    agent_ = new SnmpdProcess;
    ready_ = agent_->Start(configuration, "quorin");
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    if (!SnmpdProcess::Installed()) GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
    // Start's result is kept in ready_ and asserted here, so a failed start is reported by the
    // tests themselves, together with the place of the log.
    ASSERT_TRUE(ready_) << "snmpd did not answer; its log is " << agent_->Log();
  }
  static inline SnmpdProcess* agent_ = nullptr;
  static inline bool ready_ = false;
};

// snmpbulkwalk's lines "OID value" (-On -Oq -Ot -Oe) as OID to value, quotes and the leading dot
// of OID values taken off.
std::map<std::string, std::string> BulkWalk(const std::string& port, const char* root) {
  // The environment and -M keep the machine's own MIBs and net-snmp settings out of the output.
  // -Ot prints time ticks as a bare number, which the sysUpTime comparison needs for std::stod.
  const testing_support::ProgramResult walk = testing_support::RunProgram(
      kSnmpBulkWalk,
      {kSnmpBulkWalk, "-M", "/dev/null", "-v2c", "-c", "quorin", "-Cr25", "-On", "-Oq", "-Ot",
       "-Oe", "127.0.0.1:" + port, root},
      {"MIBS=", "SNMPCONFPATH=/nonexistent", "HOME=/nonexistent", "PATH=/usr/bin:/bin"}, 20s);
  EXPECT_EQ(walk.exit_code, 0) << walk.output;
  std::map<std::string, std::string> values;
  std::size_t at = 0;
  while (at < walk.output.size()) {
    std::size_t end = walk.output.find('\n', at);
    // The last line may lack its newline; the end of the output then closes it, and at moves past
    // the size, which ends the loop.
    if (end == std::string::npos) end = walk.output.size();
    const std::string line = walk.output.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    // Lines that do not begin with a numeric OID, such as the further lines of a value with line
    // breaks, are passed over.
    if (line.empty() || line[0] != '.' || space == std::string::npos) continue;
    std::string value = line.substr(space + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!value.empty() && value.front() == '.') value.erase(0, 1);
    // In ".1.3.6.1.2.1.1.3.0 4711" the space is at index 18, so substr(1, 17) gives the OID
    // without its leading dot, the form in which WalkRow holds it.
    values[line.substr(1, space - 1)] = value;
  }
  return values;
}

TEST_F(SnmpdWalkTest, SystemGroupEqualsSnmpBulkWalk) {
  if (access(kSnmpBulkWalk, X_OK) != 0) GTEST_SKIP() << "snmpbulkwalk is not installed";
  const std::map<std::string, std::string> expected = BulkWalk(agent_->Port(), "1.3.6.1.2.1.1");
  // Guards against a comparison with nothing: an empty or badly parsed listing would otherwise
  // agree with a walk that returns no rows.
  ASSERT_GT(expected.size(), 8u);
  for (const auto& credentials : {Community(snmp::kVersion2c), V3(kPrivUser)}) {
    SCOPED_TRACE(credentials.version);
    const Walked walked = Walk(agent_->Port(), credentials, "1.3.6.1.2.1.1");
    EXPECT_EQ(walked.outcome.failure, "");
    // Equal counts together with the lookup of each row below show that neither side has an object
    // that the other lacks, as long as no OID is repeated.
    ASSERT_EQ(walked.rows.size(), expected.size());
    for (const WalkRow& row : walked.rows) {
      SCOPED_TRACE(row.oid);
      ASSERT_TRUE(expected.contains(row.oid));
      if (row.oid == "1.3.6.1.2.1.1.3.0") {  // sysUpTime moves on between the walks
        EXPECT_EQ(row.type, "TIMETICKS");
        // TimeTicks are hundredths of a second, so 500 allows five seconds between the two walks.
        EXPECT_NEAR(std::stod(row.value), std::stod(expected.at(row.oid)), 500);
      } else {
        EXPECT_EQ(row.value, expected.at(row.oid));
      }
    }
  }
}

// With 25 repetitions, 1,200 objects need at least 48 replies, so the walk has to continue
// correctly across many of them. v1 has no GetBulk and covers the other way of stepping.
TEST_F(SnmpdWalkTest, ManyObjectsInEveryVersion) {
  const struct {
    const char* name;
    snmp::SnmpCredentials credentials;
  } cases[] = {{"v1", Community(snmp::kVersion1)},
               {"v2c", Community(snmp::kVersion2c)},
               {"v3 authPriv", V3(kPrivUser)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = Walk(agent_->Port(), c.credentials, kManyRoot);
    EXPECT_EQ(walked.outcome.failure, "");
    EXPECT_FALSE(walked.outcome.stopped);
    EXPECT_EQ(walked.outcome.rows, static_cast<std::size_t>(kManyObjects));
    ASSERT_EQ(walked.rows.size(), static_cast<std::size_t>(kManyObjects));
    for (int i = 0; i < kManyObjects; ++i) {
      const WalkRow& row = walked.rows[static_cast<std::size_t>(i)];
      // Index i must hold object i + 1, which also checks the order: OIDs sort by number, so .9.0
      // comes before .10.0, unlike in a sort by text.
      ASSERT_EQ(row.oid, std::string(kManyRoot) + "." + std::to_string(i + 1) + ".0");
      ASSERT_EQ(row.type, "OCTSTR");
      ASSERT_EQ(row.value, "value-" + std::to_string(i + 1));
    }
  }
}

// The first two roots are instances themselves: the object after 38783.9.7.0 is 38783.9.8.0,
// already outside the root, so stepping alone would find no row. The third root has no object at
// all and must give zero rows without a failure, although v1 and v3 agents express a missing
// object differently.
TEST_F(SnmpdWalkTest, ARootWithNothingUnderItIsReadWithAGet) {
  const struct {
    const char* root;
    std::size_t rows;
  } cases[] = {
      {"1.3.6.1.2.1.1.1.0", 1}, {"1.3.6.1.4.1.38783.9.7.0", 1}, {"1.3.6.1.4.1.38783.8", 0}};
  for (const auto& c : cases) {
    for (const auto& credentials : {Community(snmp::kVersion1), V3(kPrivUser)}) {
      SCOPED_TRACE(std::string(c.root) + " version " + std::to_string(credentials.version));
      const Walked walked = Walk(agent_->Port(), credentials, c.root);
      EXPECT_EQ(walked.outcome.failure, "");
      ASSERT_EQ(walked.rows.size(), c.rows);
      if (c.rows == 1) {
        EXPECT_EQ(walked.rows[0].oid, c.root);
      }
    }
  }
}

TEST(SnmpWalk, TooBigHalvesTheRepetitions) {
  WalkTestAgent agent(40, [](const snmp::SnmpMessage& request, snmp::SnmpMessage& reply) {
    // GetBulk carries max-repetitions in the place where other PDUs have the error index, hence
    // the field name.
    if (request.ErrorIndex > 6) {  // max-repetitions
      // The reply arrives already filled with objects, so it is emptied first. The request's ID
      // has to be put back for the session to match the reply to its request.
      reply.Clear();
      reply.Version = request.Version;
      reply.PDUType = snmp::kPduResponse;
      reply.ID = request.ID;
      reply.ErrorStatus = 1;  // tooBig
      reply.AddVarbind(request.VarbindAt(0)->OID, "", snmp::kTypeNull);
    }
  });
  const Walked walked = Walk(agent.Port(), Community(snmp::kVersion2c), "1.3.6.1.4.1.99");
  EXPECT_EQ(walked.outcome.failure, "");
  ASSERT_EQ(walked.rows.size(), 40u);
  EXPECT_EQ(walked.rows.back().oid, "1.3.6.1.4.1.99.40.0");
  std::vector<std::int32_t> repetitions;
  for (const std::string& datagram : agent.Requests()) {
    snmp::SnmpMessage request;
    ASSERT_TRUE(request.Decode(datagram));
    EXPECT_EQ(request.PDUType, snmp::kPduGetBulkRequest);
    repetitions.push_back(request.ErrorIndex);
  }
  ASSERT_GE(repetitions.size(), 4u);
  // 25 is refused and halved to 12, 12 is refused and halved to 6, and 6 is accepted. The second 6
  // shows that the next request keeps the size that worked and does not start again at 25.
  EXPECT_EQ(std::vector<std::int32_t>(repetitions.begin(), repetitions.begin() + 4),
            (std::vector<std::int32_t>{25, 12, 6, 6}));
}

TEST(SnmpWalk, AnOidThatDoesNotIncreaseStopsTheWalkWithAClearLine) {
  // After object 30 the agent answers the first object again, as a broken agent may.
  WalkTestAgent agent(100, [](const snmp::SnmpMessage&, snmp::SnmpMessage& reply) {
    for (int i = 0; i < reply.VarbindCount(); ++i) {
      // In v2c the first reply holds objects 1 to 25 and the second starts at 26, so object 31 is
      // at i = 5. Objects 26 to 30 are kept and object 1 takes the place of 31.
      if (reply.VarbindAt(i)->OID == "1.3.6.1.4.1.99.31.0") {
        // A second message is built because the varbinds of reply are still being read while the
        // new list is filled.
        snmp::SnmpMessage looped = reply;
        looped.Clear();
        looped.Version = reply.Version;
        looped.PDUType = reply.PDUType;
        looped.ID = reply.ID;
        for (int j = 0; j < i; ++j) {
          looped.AddVarbind(reply.VarbindAt(j)->OID, reply.VarbindAt(j)->Value,
                            reply.VarbindAt(j)->ValueType);
        }
        looped.AddVarbind("1.3.6.1.4.1.99.1.0", "1", snmp::kTypeInteger);
        reply = looped;
        return;
      }
    }
  });
  for (const std::int32_t version : {snmp::kVersion1, snmp::kVersion2c}) {
    SCOPED_TRACE(version);
    const Walked walked = Walk(agent.Port(), Community(version), "1.3.6.1.4.1.99");
    EXPECT_EQ(walked.outcome.failure,
              "the agent answers 1.3.6.1.4.1.99.1.0 after 1.3.6.1.4.1.99.30.0: the OID does not "
              "increase, walk stopped");
    // The good rows ahead of the repeated OID in the same reply still reach the sink; dropping
    // that whole reply would leave 25 in v2c.
    EXPECT_EQ(walked.rows.size(), 30u);
  }
}

TEST(SnmpWalk, StopsAtOnce) {
  // Stopped from the sink after the first reply; then while waiting for an agent that is silent.
  WalkTestAgent agent(1000);
  snmp::SnmpSession session("127.0.0.1", agent.Port(), Community(snmp::kVersion2c));
  std::stop_source source;
  std::size_t delivered = 0;
  const snmp::WalkOutcome outcome = snmp::WalkSubtree(
      session, "1.3.6.1.4.1.99",
      [&](const std::vector<WalkRow>& rows) {
        delivered += rows.size();
        // The stop is requested while the first batch is being delivered, so the 25 rows of that
        // reply are the only ones counted; another request would raise the number.
        source.request_stop();
      },
      source.get_token());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(delivered, 25u);

  LoopbackSnmpAgent silent([](const std::string&) { return std::nullopt; });
  snmp::SnmpSession waiting("127.0.0.1", silent.Port(), Community(snmp::kVersion2c));
  std::stop_source stopper;
  // Declared after stopper, so the thread is joined before the stop source that it refers to is
  // destroyed.
  std::jthread stop_soon([&stopper] {
    std::this_thread::sleep_for(200ms);  // the walk is then waiting for its first reply
    stopper.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const snmp::WalkOutcome stopped = snmp::WalkSubtree(
      waiting, "1.3.6.1.4.1.99", [](const std::vector<WalkRow>&) {}, stopper.get_token());
  EXPECT_TRUE(stopped.stopped);
  // The stop comes after about 200 ms, and the rest of the second is slack for a busy machine. The
  // bound shows that Stop interrupts the wait for a reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

}  // namespace
