// The trap log with MIB names: each block names its notification after its header lines (an
// SNMPv1 trap by the OID RFC 3584 makes of it, generic traps under snmpTraps), and each
// varbind's line ends with its name and its value as the modules read it. Without a database
// the blocks stay as they are (trap_block_test), and the receiver's slot starts empty.
#include "komumikacna/traps/trap_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "komumikacna/traps/trap_receiver.h"
#include "snmp/mib_loader/mib_loader.h"
#include "snmp_test_bytes.h"

namespace {

namespace fs = std::filesystem;
using snmp_test::CommunityMessage;
using snmp_test::Hex;
using snmp_test::Int;
using snmp_test::Octets;
using snmp_test::Oid;
using snmp_test::Tlv;
using snmp_test::VarbindElement;

const std::string kBase =
    fs::path(__FILE__).parent_path().parent_path().parent_path().string() + "/data/mibs/";

// A notification, an enumeration and a string under one enterprise; and a notification
// placed where the generic traps' OIDs are, by number, so that no standard module is needed.
constexpr char kTestModule[] = R"(TRAPS-TEST-MIB DEFINITIONS ::= BEGIN
IMPORTS MODULE-IDENTITY, OBJECT-TYPE, NOTIFICATION-TYPE, enterprises FROM SNMPv2-SMI
  DisplayString FROM SNMPv2-TC;
trapsTest MODULE-IDENTITY
  LAST-UPDATED "202401010000Z" ORGANIZATION "t" CONTACT-INFO "t" DESCRIPTION "t"
  ::= { enterprises 38783 }
testNotifications OBJECT IDENTIFIER ::= { trapsTest 0 }
testText OBJECT-TYPE
  SYNTAX DisplayString MAX-ACCESS accessible-for-notify STATUS current DESCRIPTION "t"
  ::= { trapsTest 1 }
testState OBJECT-TYPE
  SYNTAX INTEGER { up(1), down(2) } MAX-ACCESS accessible-for-notify STATUS current
  DESCRIPTION "t"
  ::= { trapsTest 2 }
testEvent NOTIFICATION-TYPE
  OBJECTS { testState } STATUS current DESCRIPTION "t"
  ::= { testNotifications 1 }
testTraps OBJECT IDENTIFIER ::= { iso 3 6 1 6 3 1 1 5 }
testWarmStart NOTIFICATION-TYPE STATUS current DESCRIPTION "t" ::= { testTraps 2 }
END
)";

// An SMIv1 TRAP-TYPE: enterprise 38783, specific trap 17.
constexpr char kV1Module[] = R"(TRAPS-V1-TEST-MIB DEFINITIONS ::= BEGIN
IMPORTS TRAP-TYPE FROM RFC-1215
  trapsTest, testText FROM TRAPS-TEST-MIB;
testInputOn TRAP-TYPE
  ENTERPRISE trapsTest
  VARIABLES { testText }
  DESCRIPTION "t"
  ::= 17
END
)";

constexpr char kStamp[] = "20240611-101500.123\t";

class TrapNamesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/trap_names_test_XXXXXX";
    folder_ = mkdtemp(name);
    std::ofstream(folder_ + "/TRAPS-TEST-MIB.txt") << kTestModule;
    std::ofstream(folder_ + "/TRAPS-V1-TEST-MIB.txt") << kV1Module;
    // Only the base modules: a standard module loaded beside them would name the generic
    // traps' OIDs too.
    const snmp::mib::LoadResult load = snmp::mib::LoadModules(
        {folder_, kBase + "SNMPv2-SMI.txt", kBase + "SNMPv2-TC.txt", kBase + "SNMPv2-CONF.txt",
         kBase + "RFC1155-SMI.txt", kBase + "RFC-1212.txt", kBase + "RFC-1215.txt"});
    database_ = load.database;
  }
  static void TearDownTestSuite() {
    fs::remove_all(folder_);
    database_.reset();
  }

  // The lines of the block the datagram gives, after its first.
  static std::vector<std::string> BlockLines(const std::string& datagram,
                                             const snmp::mib::Database* names) {
    snmp::SnmpMessage record;
    const auto posts = komumikacna::DatagramPosts(record, {datagram, "127.0.0.1", 1024}, kStamp,
                                                  false, nullptr, nullptr, nullptr, names);
    EXPECT_EQ(posts.size(), 2u);
    std::vector<std::string> lines;
    const std::string& block = posts.at(0).text;
    for (std::size_t at = block.find("\r\n", 2); at != std::string::npos;) {
      const std::size_t next = block.find("\r\n", at + 2);
      lines.push_back(block.substr(at + 2, next == std::string::npos ? next : next - at - 2));
      at = next;
    }
    return lines;
  }

  static inline std::string folder_;
  static inline snmp::mib::DatabasePtr database_;
};

std::string V1Trap(int generic, int specific, const std::string& varbinds) {
  const std::string pdu = Oid("1.3.6.1.4.1.38783") + Hex("40 04 7F 00 00 01") + Int(generic) +
                          Int(specific) + Hex("43 01 00") + Tlv(0x30, varbinds);
  return Tlv(0x30, Int(0) + Octets("trapcom") + Tlv(0xA4, pdu));
}

TEST_F(TrapNamesTest, BlocksNameTheirNotificationAndValues) {
  ASSERT_NE(database_->Find("TRAPS-V1-TEST-MIB::testInputOn"), snmp::mib::kNoNode);
  const std::string state = VarbindElement("1.3.6.1.4.1.38783.2.0", Int(2));
  const std::string text = VarbindElement("1.3.6.1.4.1.38783.1.0", Octets("Input 1 ON"));
  const struct {
    const char* name;
    std::string datagram;
    std::vector<std::string> plain;  // the lines without names
    std::vector<std::string> named;
  } cases[] = {
      {"v2c",
       CommunityMessage(1, "public", 0xA7, 1,
                        VarbindElement("1.3.6.1.6.3.1.1.4.1.0", Oid("1.3.6.1.4.1.38783.0.1")) +
                            state),
       {"Community: public", "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
        "MIB: 1.3.6.1.4.1.38783.2.0\tData: 2"},
       {"Community: public", "Notification:\tTRAPS-TEST-MIB::testEvent",
        "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1\t"
        "SNMPv2-SMI::snmpModules.1.1.4.1.0 = TRAPS-TEST-MIB::testEvent",
        "MIB: 1.3.6.1.4.1.38783.2.0\tData: 2\tTRAPS-TEST-MIB::testState.0 = down(2)"}},
      {"v1EnterpriseSpecific", V1Trap(6, 17, text),
       {"Community: trapcom", "MIB: 1.3.6.1.4.1.38783.1.0\tData: Input 1 ON"},
       {"Community: trapcom", "Notification:\tTRAPS-V1-TEST-MIB::testInputOn",
        "MIB: 1.3.6.1.4.1.38783.1.0\tData: Input 1 ON\tTRAPS-TEST-MIB::testText.0 = Input 1 ON"}},
      // warmStart, generic trap 1: snmpTraps.2.
      {"v1Generic", V1Trap(1, 0, ""), {"Community: trapcom"},
       {"Community: trapcom", "Notification:\tTRAPS-TEST-MIB::testWarmStart"}},
      // Outside every module, names go as far as the known arcs.
      {"unknown",
       CommunityMessage(1, "public", 0xA7, 1,
                        VarbindElement("1.3.6.1.6.3.1.1.4.1.0", Oid("2.999.1")) +
                            VarbindElement("2.999.2", Int(7))),
       {"Community: public", "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 2.999.1",
        "MIB: 2.999.2\tData: 7"},
       {"Community: public", "Notification:\tjoint-iso-ccitt.999.1",
        "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 2.999.1\tSNMPv2-SMI::snmpModules.1.1.4.1.0 = "
        "joint-iso-ccitt.999.1",
        "MIB: 2.999.2\tData: 7\tjoint-iso-ccitt.999.2 = 7"}},
      // No notification OID at all (a Get shown as a trap): no Notification line.
      {"none", CommunityMessage(1, "public", 0xA0, 1, state),
       {"Community: public", "MIB: 1.3.6.1.4.1.38783.2.0\tData: 2"},
       {"Community: public",
        "MIB: 1.3.6.1.4.1.38783.2.0\tData: 2\tTRAPS-TEST-MIB::testState.0 = down(2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BlockLines(c.datagram, nullptr), c.plain);
    EXPECT_EQ(BlockLines(c.datagram, database_.get()), c.named);
  }
}

TEST_F(TrapNamesTest, ReceiverSlotStartsEmptyAndHoldsWhatIsSet) {
  EXPECT_EQ(komumikacna::TrapNames(), nullptr);
  komumikacna::SetTrapNames(database_);
  EXPECT_EQ(komumikacna::TrapNames(), database_);
  komumikacna::SetTrapNames(nullptr);
  EXPECT_EQ(komumikacna::TrapNames(), nullptr);
}

}  // namespace
