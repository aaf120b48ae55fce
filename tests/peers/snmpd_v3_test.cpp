// SNMPv1 and SNMPv3 Get and Set against net-snmp's agent: snmpd on 127.0.0.1 with users of
// every security level (createUser lines in its own configuration, its own persistent
// directory), the reports it sends for wrong passwords and unknown users, and a restart
// between two requests of one session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snmp/snmp_get_set.h"
#include "snmp/snmp_session.h"
#include "snmp/usm_users.h"
#include "snmpd_process.h"

namespace {

using snmp::AuthModes;
using snmp::PrivModes;
using snmp::UsmUser;
using testing_support::SnmpdProcess;
using Lines = std::vector<std::string>;

// Drives the page-level Get and Set actions and one bare SnmpSession against a single snmpd shared
// by the suite. kUsers feeds both sides: AgentUsers turns it into the agent's configuration, and
// SetUp loads it into the user table from which the actions take a v3 user by name. The refusal
// test swaps that table for users the agent does not accept, while the agent's own configuration
// stays as it was. Expected results are whole reports without their first line, the time.
constexpr const char* kSysDescr = "Kovraf v3 test agent";

// Covers no security, authentication only, and authentication with privacy. Other tests depend on
// the entries: the refusal cases reuse the names md5, sha256 and sha256aes with altered settings,
// and the restart test takes the last entry, which must keep authentication.
const std::vector<UsmUser> kUsers{
    {"plain", std::nullopt, "", std::nullopt, ""},
    {"md5", AuthModes::AuthMD5, "auth-pass-1", std::nullopt, ""},
    {"sha256", AuthModes::AuthSHA256, "auth-pass-1", std::nullopt, ""},
    {"shades", AuthModes::AuthSHA1, "auth-pass-1", PrivModes::PrivDES, "priv-pass-1"},
    {"sha256aes", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-1"},
    {"sha512aes256", AuthModes::AuthSHA512, "auth-pass-1", PrivModes::PrivAES256, "priv-pass-1"},
};

// The agent's createUser and access lines for kUsers, written with net-snmp's own names.
std::string AgentUsers() {
  // The user "plain" becomes "createUser plain" and "rwuser plain noauth"; protocols and passwords
  // are added only where the user has them, in the order createUser expects.
  std::string lines;
  for (const UsmUser& user : kUsers) {
    lines += "createUser " + user.Name;
    if (user.Auth) {
      std::string auth(snmp::AuthName(*user.Auth));
      // Only SHA-1 here and AES-128 below need another spelling for net-snmp; other names go into
      // the configuration just as AuthName and PrivName return them.
      if (auth == "SHA-1") auth = "SHA";
      lines += " " + auth + " " + user.AuthPassword;
    }
    if (user.Priv) {
      std::string priv(snmp::PrivName(*user.Priv));
      if (priv == "AES-128") priv = "AES";
      lines += " " + priv + " " + user.PrivPassword;
    }
    // The level is the least that the agent accepts for the user, so a request sent with less
    // protection than kUsers names is refused instead of passing unnoticed.
    lines += "\nrwuser " + user.Name +
             (user.Priv   ? " priv"
              : user.Auth ? " auth"
                          : " noauth") +
             "\n";
  }
  return lines;
}

class SnmpdV3Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!SnmpdProcess::Installed()) return;
    agent_ = new SnmpdProcess;
    // The two communities are for the v1 and v2c cases. sysContact is not configured, since
    // net-snmp makes a configured value read-only and the Set test writes to it.
    ready_ = agent_->Start(
        "rocommunity quorin 127.0.0.1\nrwcommunity tesmald 127.0.0.1\n"
        "sysdescr " +
            std::string(kSysDescr) + "\n" + AgentUsers(),
        "quorin");
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }

  void SetUp() override {
    if (!SnmpdProcess::Installed()) GTEST_SKIP() << "snmpd is not installed (Debian package snmpd)";
    ASSERT_TRUE(ready_) << "snmpd did not answer; its log is " << agent_->Log();
    // The table is shared by the whole process and tests replace its content, so it is filled anew
    // before each test and emptied in TearDown.
    snmp::SnmpV3Users().Set(kUsers);
  }
  void TearDown() override { snmp::SnmpV3Users().Set({}); }

  // Fills in both the communities and the user name; the version decides which of them matter, so
  // v1 and v2c callers pass an empty user.
  static snmp::SnmpPageInput Input(std::int32_t version, const std::string& user,
                                   const char* oid_id) {
    snmp::SnmpPageInput input;
    input.address = "127.0.0.1";
    input.port = agent_->Port();
    input.oid_prefix = "1.3.6.1.2.1.1.";
    input.oid_id = oid_id;
    input.read_community = "quorin";
    input.write_community = "tesmald";
    input.version = version;
    input.user_name = user;
    return input;
  }

  // A report without its time line.
  static Lines Report(const Lines& lines) { return Lines(lines.begin() + 1, lines.end()); }
  static std::string Get(const char* oid) {
    return "SNMP Get:\t" + std::string(oid) + "\tFrom: 127.0.0.1:" + agent_->Port();
  }
  static std::string Set(const char* oid) {
    return "SNMP Set:\t" + std::string(oid) + "\tTo: 127.0.0.1:" + agent_->Port();
  }

  static inline SnmpdProcess* agent_ = nullptr;
  static inline bool ready_ = false;
};

TEST_F(SnmpdV3Test, EveryUserGetsAndSets) {
  struct Case {
    std::int32_t version;
    std::string user;
  };
  std::vector<Case> cases{{snmp::kVersion1, ""}, {snmp::kVersion2c, ""}};
  for (const UsmUser& user : kUsers) cases.push_back({snmp::kVersion3, user.Name});
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " " + c.user);
    EXPECT_EQ(Report(snmp::SnmpGetAction(Input(c.version, c.user, "1.0"))),
              (Lines{Get("1.3.6.1.2.1.1.1.0"), std::string("Response MIB 0:\t") + kSysDescr, ""}));
    snmp::SnmpPageInput set = Input(c.version, c.user, "4.0");  // sysContact.0
    // The version and user name make the value different in each round, so a Set that changed
    // nothing cannot pass on the value left by the round before.
    set.value = "rack " + std::to_string(c.version) + c.user;
    set.value_type_position = 2;  // OCTSTR
    EXPECT_EQ(Report(snmp::SnmpSetAction(set)),
              (Lines{Set("1.3.6.1.2.1.1.4.0"), "SNMP Response:\t" + set.value,
                     "Response MIB 0:\t" + set.value, ""}));
    // Reads the object with a Get of its own, so the check does not rest on what the Set action
    // reported about itself.
    EXPECT_EQ(Report(snmp::SnmpGetAction(set)),
              (Lines{Get("1.3.6.1.2.1.1.4.0"), "Response MIB 0:\t" + set.value, ""}));
  }
}

TEST_F(SnmpdV3Test, WhatTheAgentRefusesIsSaidInWords) {
  const struct {
    const char* name;
    UsmUser user;
    const char* error;
    const char* from = "127.0.0.1";  // the sender of the reply; "0.0.0.0" when none came
  } cases[] = {
      {"wrong authentication password",
       {"sha256", AuthModes::AuthSHA256, "auth-pass-2", std::nullopt, ""},
       "agent reports wrong digest: wrong authentication password or protocol "
       "(usmStatsWrongDigests)"},
      {"wrong authentication protocol",
       {"sha256", AuthModes::AuthSHA512, "auth-pass-1", std::nullopt, ""},
       "agent reports wrong digest: wrong authentication password or protocol "
       "(usmStatsWrongDigests)"},
      {"unknown user",
       {"nobody", AuthModes::AuthMD5, "auth-pass-1", std::nullopt, ""},
       "agent reports unknown user name (usmStatsUnknownUserNames)"},
      {"privacy for a user without it",
       {"md5", AuthModes::AuthMD5, "auth-pass-1", PrivModes::PrivDES, "priv-pass-1"},
       "agent reports unsupported security level: the agent does not accept this user at "
       "this level (usmStatsUnsupportedSecLevels)"},
      {"wrong privacy password",
       {"sha256aes", AuthModes::AuthSHA256, "auth-pass-1", PrivModes::PrivAES, "priv-pass-2"},
       "no reply within 5000 ms (an agent that cannot decrypt a request may drop it: check "
       "the privacy password and protocol)",
       "0.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set replaces the whole table, so the altered user is the only one the action can find under
    // that name.
    snmp::SnmpV3Users().Set({c.user});
    snmp::SnmpPageInput input = Input(snmp::kVersion3, c.user.Name, "1.0");
    EXPECT_EQ(
        Report(snmp::SnmpGetAction(input)),
        (Lines{"SNMP Get:\t1.3.6.1.2.1.1.1.0\tFrom: " + std::string(c.from) + ":" + agent_->Port(),
               std::string("SNMP Error:\t") + c.error, ""}));
  }
  snmp::SnmpV3Users().Set({});
  EXPECT_EQ(Report(snmp::SnmpGetAction(Input(snmp::kVersion3, "md5", "1.0"))),
            (Lines{"SNMP Get:\t1.3.6.1.2.1.1.1.0\tFrom: :" + agent_->Port(),
                   "SNMP Error:\tno SNMPv3 user \"md5\" in Settings > SNMPv3 Users", ""}));
}

TEST_F(SnmpdV3Test, ARestartedAgentIsAnsweredWithItsNewClock) {
  snmp::SnmpCredentials credentials;
  credentials.version = snmp::kVersion3;
  credentials.user = kUsers.back();
  // One session spans the restart on purpose: it still holds the engine boots and time learned
  // before, which the restarted agent no longer accepts for authenticated requests. A new session
  // would learn the clock afresh and test nothing.
  snmp::SnmpSession session("127.0.0.1", agent_->Port(), credentials);
  auto get_descr = [&session](snmp::SnmpMessage& reply) {
    snmp::SnmpMessage query;
    query.PDUType = snmp::kPduGetRequest;
    query.AddVarbind("1.3.6.1.2.1.1.1.0", "", snmp::kTypeNull);
    return session.Exchange(query, reply);
  };
  snmp::SnmpMessage before;
  ASSERT_EQ(get_descr(before), "");
  ASSERT_TRUE(agent_->Restart()) << agent_->Log();
  snmp::SnmpMessage after;
  // An empty string means success, so the caller sees no error from the outdated clock; the
  // session has to take up the new one within this exchange.
  ASSERT_EQ(get_descr(after), "");
  EXPECT_EQ(after.ValueOfOID("1.3.6.1.2.1.1.1.0"), kSysDescr);
  // The engine ID has to survive the restart, because v3 keys are derived from it as well as from
  // the password.
  EXPECT_EQ(after.AuthEngineID, before.AuthEngineID);
  // Shows that the agent really restarted and that the reply carries the new count: with 1 boot
  // before, it must be 2 after.
  EXPECT_EQ(after.AuthEngineBoots, before.AuthEngineBoots + 1);
}

}  // namespace
