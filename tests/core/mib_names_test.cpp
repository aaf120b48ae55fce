// OIDs named by the loaded modules and read back: instances decoded by their row's INDEX
// (numbers, enumerations, variable, fixed and IMPLIED strings, addresses, OIDs, AUGMENTS), and
// instances that do not fit, which fall back to numbers. The expected names are what
// snmptranslate prints for a module of the same shape.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mib_tree_builder.h"
#include "snmp/mib/index_codec.h"
#include "snmp/mib/mib_database.h"
#include "snmp/mib/named_fields.h"
#include "snmp/mib/oid_names.h"
#include "snmp/oid_arcs.h"
#include "snmp/snmp_ber.h"
#include "snmp/snmp_get_set.h"

namespace {

using snmp::OidArcs;
using snmp::mib::BaseType;
using snmp::mib::Database;
using snmp::mib::Node;
using snmp::mib::NodeId;
using snmp::mib::NodeKind;

// The trailing dot lets a case add its arcs directly: kTest + "1.3.0" is testStatus.0 of the tree
// below.
constexpr const char* kTest = "1.3.6.1.4.1.99999.";

// The test modules' tree: the roots, SNMPv2-SMI, SNMPv2-MIB and a module of test tables.
class Tree : public testing_support::MibTreeBuilder {
 public:
  NodeId Column(NodeId row, std::uint32_t subid, std::string name, BaseType syntax) {
    return Add(row, subid, std::move(name), kTestModule, NodeKind::kColumn, syntax);
  }
  // A node's module number is a position in this list, so the list and the constants below must
  // change together. Position 0 has no name: nodes under it print without a module, as "iso" does.
  std::unique_ptr<Database> Build() {
    return MibTreeBuilder::Build(
        {{}, {"SNMPv2-SMI", "", ""}, {"SNMPv2-MIB", "", ""}, {"KOVRAF-TEST-MIB", "", ""}});
  }

  static constexpr std::uint32_t kRoots = 0, kSmi = 1, kMib2 = 2, kTestModule = 3;
};

// Builds the standard path down to enterprises, then small tables that differ in how their INDEX
// is encoded. A child is added under the id its parent's Add returned, so parents come first. The
// names and arcs expected by the cases depend on the numbers and labels given here.
std::unique_ptr<Database> TestTree() {
  Tree t;
  const NodeId iso = t.Add(Database::kRoot, 1, "iso", Tree::kRoots);
  t.Add(Database::kRoot, 2, "joint-iso-ccitt", Tree::kRoots);
  const NodeId org = t.Add(iso, 3, "org", Tree::kSmi);
  const NodeId dod = t.Add(org, 6, "dod", Tree::kSmi);
  const NodeId internet = t.Add(dod, 1, "internet", Tree::kSmi);
  const NodeId mgmt = t.Add(internet, 2, "mgmt", Tree::kSmi);
  const NodeId mib2 = t.Add(mgmt, 1, "mib-2", Tree::kSmi);
  const NodeId system = t.Add(mib2, 1, "system", Tree::kMib2);
  t.Add(system, 1, "sysDescr", Tree::kMib2, NodeKind::kScalar, BaseType::kOctetString);
  const NodeId enterprises =
      t.Add(t.Add(internet, 4, "private", Tree::kSmi), 1, "enterprises", Tree::kSmi);
  // An arc that only deeper definitions imply has no name.
  t.Add(t.Add(enterprises, 5, "", Tree::kRoots), 1, "deepThing", Tree::kTestModule);

  const NodeId test =
      t.Add(enterprises, 99999, "kovrafTest", Tree::kTestModule, NodeKind::kModuleIdentity);
  const NodeId scalars = t.Add(test, 1, "testSystem", Tree::kTestModule);
  t.Add(scalars, 3, "testStatus", Tree::kTestModule, NodeKind::kScalar, BaseType::kInteger);

  // Adds name + "Table" and, at arc 1 below it, name + "Entry", and returns the row. A column's
  // OID is therefore kTest, the table's arc, 1 and the column's arc: testIfOperStatus is kTest +
  // "2.1.3".
  const auto table = [&](std::uint32_t subid, std::string name) {
    const NodeId id = t.Add(test, subid, name + "Table", Tree::kTestModule, NodeKind::kTable);
    return t.Add(id, 1, name + "Entry", Tree::kTestModule, NodeKind::kRow);
  };
  const NodeId if_row = table(2, "testIf");
  // The index holds column names, not ids, so it can be set before the column exists.
  t.At(if_row).index = {"testIfIndex"};
  t.At(t.Column(if_row, 1, "testIfIndex", BaseType::kInteger)).ranges = {{1, 2147483647}};
  t.Column(if_row, 3, "testIfOperStatus", BaseType::kInteger);

  const NodeId user_row = table(3, "testUser");
  t.At(user_row).index = {"testUserModel", "testUserName"};
  // A value with a label shows as the label (3 as usm); one without, such as 7, stays a number,
  // and the string after it is still decoded.
  t.At(t.Column(user_row, 1, "testUserModel", BaseType::kInteger)).enums = {
      {0, "any"}, {1, "v1"}, {2, "v2c"}, {3, "usm"}};
  // Sizes from 1 to 32 make the string variable, so a length arc comes before its bytes: "usr" is
  // 3.117.115.114. Length 0 is outside the range and still reads as "".
  t.At(t.Column(user_row, 2, "testUserName", BaseType::kOctetString)).ranges = {{1, 32}};
  t.Column(user_row, 3, "testUserStatus", BaseType::kInteger);

  const NodeId target_row = table(4, "testTarget");
  t.At(target_row).index = {"testTargetName"};
  // IMPLIED drops the length arc: the string is whatever remains, so 97.98 is 'ab' and no arcs at
  // all is the empty string. This works only for the last part of an index.
  t.At(target_row).implied = true;
  t.Column(target_row, 1, "testTargetName", BaseType::kOctetString);
  t.Column(target_row, 2, "testTargetValue", BaseType::kInteger);

  const NodeId addr_row = table(5, "testAddr");
  t.At(addr_row).index = {"testAddrIp"};
  t.Column(addr_row, 1, "testAddrIp", BaseType::kIpAddress);
  t.Column(addr_row, 2, "testAddrMask", BaseType::kIpAddress);

  const NodeId mac_row = table(6, "testMac");
  t.At(mac_row).index = {"testMacAddr"};
  // Equal ends mean one fixed size, so there is no length arc and exactly six arcs are taken.
  t.At(t.Column(mac_row, 1, "testMacAddr", BaseType::kOctetString)).ranges = {{6, 6}};
  t.Column(mac_row, 2, "testMacPort", BaseType::kInteger);

  const NodeId if_x_row = table(7, "testIfX");
  // The row has no index of its own; testIfName.5 is decoded with testIfIndex from the row named
  // here.
  t.At(if_x_row).augments = "testIfEntry";
  t.Column(if_x_row, 1, "testIfName", BaseType::kOctetString);

  const NodeId oid_row = table(8, "testOid");
  t.At(oid_row).index = {"testOidValue", "testOidNum"};
  // An OID inside an index starts with its count of arcs: in 3.1.3.6.7 the value is 1.3.6, and 7
  // is left for testOidNum.
  t.Column(oid_row, 1, "testOidValue", BaseType::kObjectId);
  t.Column(oid_row, 2, "testOidNum", BaseType::kInteger);
  t.Column(oid_row, 3, "testOidCol", BaseType::kInteger);
  return t.Build();
}

class MibNames : public testing::Test {
 protected:
  MibNames() : db_(TestTree()) {}

  std::string Name(const std::string& oid) const {
    return snmp::mib::NameOf(*db_, snmp::ArcsOf(oid));
  }

  std::unique_ptr<Database> db_;
};

TEST_F(MibNames, NamesAsSnmptranslateDoes) {
  struct Case {
    std::string oid;
    const char* name;
    bool reads_back;  // the name resolves to the same arcs
  };
  // Decoding stops at the first part that does not fit; the parts before it keep their form and
  // the rest stays numeric. In 3.5.117.115.114 the length says 5 but three arcs follow, so usm is
  // shown and then 5.117.115.114. Arcs beyond a whole index are added as numbers, as in
  // testAddrMask.10.0.0.1.5.
  const std::string t = kTest;
  const Case cases[] = {
      {"1", "iso", true},
      {"1.3", "SNMPv2-SMI::org", true},
      {"1.3.6.1", "SNMPv2-SMI::internet", true},
      {"2", "joint-iso-ccitt", true},
      {"1.3.6.1.2.1.1.1.0", "SNMPv2-MIB::sysDescr.0", true},
      {t + "1.3.0", "KOVRAF-TEST-MIB::testStatus.0", true},
      {t + "1.3.0.7.8", "KOVRAF-TEST-MIB::testStatus.0.7.8", true},
      {t + "1.9.4", "KOVRAF-TEST-MIB::testSystem.9.4", true},
      {"1.3.6.1.4.1.5.1.2", "KOVRAF-TEST-MIB::deepThing.2", true},
      {"1.3.6.1.4.1.5.7", "SNMPv2-SMI::enterprises.5.7", true},
      {t + "2.1.3", "KOVRAF-TEST-MIB::testIfOperStatus", true},
      {t + "2.1.3.7", "KOVRAF-TEST-MIB::testIfOperStatus.7", true},
      {t + "2.1.3.1.2", "KOVRAF-TEST-MIB::testIfOperStatus.1.2", true},
      {t + "2.1.3.4294967295", "KOVRAF-TEST-MIB::testIfOperStatus.4294967295", true},
      {t + "3.1.3.3.3.117.115.114", "KOVRAF-TEST-MIB::testUserStatus.usm.\"usr\"", true},
      {t + "3.1.3.7.3.117.115.114", "KOVRAF-TEST-MIB::testUserStatus.7.\"usr\"", true},
      {t + "3.1.3.3.0", "KOVRAF-TEST-MIB::testUserStatus.usm.\"\"", true},
      {t + "3.1.3.3", "KOVRAF-TEST-MIB::testUserStatus.usm", true},
      {t + "3.1.3.1.4.1.2.255.10", "KOVRAF-TEST-MIB::testUserStatus.v1.\"....\"", false},
      // Quotes and backslashes inside are not escaped.
      {t + "3.1.3.3.6.32.34.92.39.127.128", "KOVRAF-TEST-MIB::testUserStatus.usm.\" \"\\'..\"",
       false},
      {t + "3.1.3.3.5.117.115.114", "KOVRAF-TEST-MIB::testUserStatus.usm.5.117.115.114", true},
      {t + "3.1.3.3.3.117.115.300", "KOVRAF-TEST-MIB::testUserStatus.usm.3.117.115.300", true},
      {t + "4.1.2.97.98", "KOVRAF-TEST-MIB::testTargetValue.'ab'", true},
      {t + "4.1.2.34.39", "KOVRAF-TEST-MIB::testTargetValue.'\"''", false},
      {t + "4.1.2.300", "KOVRAF-TEST-MIB::testTargetValue.300", true},
      {t + "5.1.2.10.0.0.1", "KOVRAF-TEST-MIB::testAddrMask.10.0.0.1", true},
      {t + "5.1.2.10.0.0.1.5", "KOVRAF-TEST-MIB::testAddrMask.10.0.0.1.5", true},
      {t + "5.1.2.10.0", "KOVRAF-TEST-MIB::testAddrMask.10.0", true},
      {t + "5.1.2.10.0.0.256", "KOVRAF-TEST-MIB::testAddrMask.10.0.0.256", true},
      {t + "6.1.2.97.98.43.60.77.94", "KOVRAF-TEST-MIB::testMacPort.'ab+<M^'", true},
      {t + "6.1.2.0.26.43.60.77.94", "KOVRAF-TEST-MIB::testMacPort.'..+<M^'", false},
      {t + "6.1.2.0.26.43", "KOVRAF-TEST-MIB::testMacPort.0.26.43", true},
      {t + "7.1.1.5", "KOVRAF-TEST-MIB::testIfName.5", true},
      {t + "8.1.3.3.1.3.6.7", "KOVRAF-TEST-MIB::testOidCol.3.1.3.6.7", true},
      {t + "8.1.3.9.1.3", "KOVRAF-TEST-MIB::testOidCol.9.1.3", true},
      {"3", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    EXPECT_EQ(Name(c.oid), c.name);
    if (c.reads_back) {
      // An unresolved name is unequal to any arcs, so this also checks that the name was found.
      EXPECT_EQ(snmp::mib::ResolveName(*db_, c.name), snmp::ArcsOf(c.oid));
    }
  }
}

TEST_F(MibNames, ResolvesNumbersNamesAndTypedInstances) {
  const std::string t = kTest;
  // nullopt marks text that must be refused as a whole, not read in part. A quoted string gets a
  // length arc where the index wants one: testUserStatus.usm."usr" ends in 3 for usm, 3 for the
  // length, then 117.115.114. Fixed and IMPLIED strings get none. The length counts UTF-8 bytes,
  // so one accented letter gives 2. Reading accepts a backslash before an inner quote, though
  // naming does not write one.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0"},
      {".1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.1.0"},
      {"  sysDescr.0 \t", "1.3.6.1.2.1.1.1.0"},
      {"SNMPv2-MIB::sysDescr.0", "1.3.6.1.2.1.1.1.0"},
      {"sysDescr", "1.3.6.1.2.1.1.1"},
      {"iso.3.6.1", "1.3.6.1"},
      {"iso.org.dod", "1.3.6"},
      {".iso.org.dod.internet.private.enterprises", "1.3.6.1.4.1"},
      {"enterprises.38783", "1.3.6.1.4.1.38783"},
      {"enterprises.38783.1.2", "1.3.6.1.4.1.38783.1.2"},
      {"testIfOperStatus.3", t + "2.1.3.3"},
      {"testIfName.5", t + "7.1.1.5"},
      {"testUserStatus.usm.\"usr\"", t + "3.1.3.3.3.117.115.114"},
      {"testUserStatus.3.'usr'", t + "3.1.3.3.3.117.115.114"},
      {"testUserStatus.v2c.3.65.66.67", t + "3.1.3.2.3.65.66.67"},
      {"testUserStatus.usm.\"a.b\"", t + "3.1.3.3.3.97.46.98"},
      {"testUserStatus.usm.\"a\\\"b\"", t + "3.1.3.3.3.97.34.98"},
      {"testUserStatus.usm.\"\"", t + "3.1.3.3.0"},
      {"testUserStatus.usm.\"\xc3\xbc\"", t + "3.1.3.3.2.195.188"},
      {"testTargetValue.'ab'", t + "4.1.2.97.98"},
      {"testTargetValue.\"ab\"", t + "4.1.2.97.98"},
      {"testTargetValue.97.98", t + "4.1.2.97.98"},
      {"testMacPort.'abcdef'", t + "6.1.2.97.98.99.100.101.102"},
      {"testMacPort.'abcdef'.9", t + "6.1.2.97.98.99.100.101.102.9"},
      {"testAddrMask.10.0.0.1", t + "5.1.2.10.0.0.1"},
      {"testOidCol.3.1.3.6.7", t + "8.1.3.3.1.3.6.7"},
      {"testUserStatus.3.2.97.98.\"c\"", std::nullopt},  // the string already ended
      {"testMacPort.\"abc\"", std::nullopt},             // not its one size
      {"testUserStatus.usm.usr", std::nullopt},          // a label where a string goes
      {"testUserStatus.bogus.\"a\"", std::nullopt},
      {"testUserStatus.usm.\"abc", std::nullopt},
      {"testUserStatus.usm.\"a\"b\"", std::nullopt},
      {"testAddrMask.'ab'", std::nullopt},
      {"testStatus.up", std::nullopt},
      {"testStatus.0.", std::nullopt},
      {"testStatus..0", std::nullopt},
      {"testStatus.\"a\"", std::nullopt},
      {"enterprises.38783.x", std::nullopt},
      {"OTHER-MIB::testStatus.0", std::nullopt},
      {"noSuchName.0", std::nullopt},
      {"1.3.x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [text, oid] : cases) {
    SCOPED_TRACE(text);
    const std::optional<OidArcs> arcs = snmp::mib::ResolveName(*db_, text);
    EXPECT_EQ(arcs, oid ? std::optional(snmp::ArcsOf(*oid)) : std::nullopt);
  }
}

TEST_F(MibNames, DecodesAWholeIndexOnly) {
  struct Case {
    const char* row;
    std::string instance;
    std::optional<std::string> parts;  // object=text, joined by " "
  };
  const Case cases[] = {
      {"testIfEntry", "7", "testIfIndex=7"},
      {"testIfXEntry", "7", "testIfIndex=7"},
      {"testUserEntry", "3.3.117.115.114", "testUserModel=usm testUserName=\"usr\""},
      {"testTargetEntry", "97.98", "testTargetName='ab'"},
      {"testTargetEntry", "", "testTargetName=''"},
      {"testAddrEntry", "10.0.0.1", "testAddrIp=10.0.0.1"},
      {"testMacEntry", "0.26.43.60.77.94", "testMacAddr='..+<M^'"},
      {"testOidEntry", "3.1.3.6.7", "testOidValue=3.1.3.6 testOidNum=7"},
      {"testIfEntry", "", std::nullopt},
      {"testIfEntry", "7.1", std::nullopt},
      {"testUserEntry", "3.4.117.115.114", std::nullopt},
      {"testUserEntry", "3.3.117.115.256", std::nullopt},
      {"testUserEntry", "3", std::nullopt},
      {"testTargetEntry", "97.300", std::nullopt},
      {"testAddrEntry", "10.0.0", std::nullopt},
      {"testAddrEntry", "10.0.0.256", std::nullopt},
      {"testMacEntry", "0.26.43.60.77", std::nullopt},
      {"testOidEntry", "4.1.3.6.7", std::nullopt},
      {"testStatus", "0", std::nullopt},  // no row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " " + c.instance);
    const auto parts = snmp::mib::DecodeIndex(*db_, db_->Find(c.row), snmp::ArcsOf(c.instance));
    // ASSERT ends the test on a mismatch, so once absent parts are skipped both optionals hold a
    // value and can be dereferenced.
    ASSERT_EQ(parts.has_value(), c.parts.has_value());
    if (!parts) continue;
    std::string joined;
    for (const snmp::mib::IndexPart& part : *parts) {
      if (!joined.empty()) joined += ' ';
      joined += db_->At(part.object).name + "=" + part.text;
    }
    EXPECT_EQ(joined, *c.parts);
  }
}

// aEntry and bEntry augment each other, and cEntry augments a row that is not there. IndexOf must
// come back empty in both situations instead of following the loop forever. The test builds its
// own tree and leaves the fixture's alone.
TEST_F(MibNames, AugmentsThatLoopOrAreMissingHaveNoIndex) {
  Tree t;
  const NodeId table = t.Add(Database::kRoot, 1, "loopTable", Tree::kTestModule);
  const NodeId a = t.Add(table, 1, "aEntry", Tree::kTestModule, NodeKind::kRow);
  const NodeId b = t.Add(table, 2, "bEntry", Tree::kTestModule, NodeKind::kRow);
  const NodeId c = t.Add(table, 3, "cEntry", Tree::kTestModule, NodeKind::kRow);
  t.At(a).augments = "bEntry";
  t.At(b).augments = "aEntry";
  t.At(c).augments = "missingEntry";
  t.Column(a, 1, "aColumn", BaseType::kInteger);
  const std::unique_ptr<Database> db = t.Build();
  EXPECT_FALSE(snmp::mib::IndexOf(*db, a));
  EXPECT_FALSE(snmp::mib::IndexOf(*db, c));
  EXPECT_EQ(snmp::mib::NameOf(*db, snmp::ArcsOf("1.1.1.5")), "KOVRAF-TEST-MIB::aColumn.5");
}

}  // namespace

namespace {

// The SNMP page's two fields: a numeric OID goes as it always has; a name stands alone or
// after the prefix; an enumerated value may be given by name.
TEST_F(MibNames, PageFieldsTakeNamesAndEnumerations) {
  struct Case {
    const char* prefix;
    const char* id;
    // The text to look up as a name, or nullopt when the fields make a numeric OID.
    std::optional<std::string> named;
    std::optional<std::string> oid;
  };
  // A numeric prefix is dropped when the second field holds a whole name, as with sysDescr.0. A
  // prefix that is itself a name is joined to the id, and the two dots of "testIfOperStatus." and
  // ".4" become one.
  const Case cases[] = {
      {"1.3.6.1.4.1.99999.", "1.3.0", std::nullopt, "1.3.6.1.4.1.99999.1.3.0"},
      {"1.3.6.1.4.1.38783.", "sysDescr.0", "sysDescr.0", "1.3.6.1.2.1.1.1.0"},
      {"", "SNMPv2-MIB::sysDescr.0", "SNMPv2-MIB::sysDescr.0", "1.3.6.1.2.1.1.1.0"},
      {"testIfOperStatus.", ".4", "testIfOperStatus.4", "1.3.6.1.4.1.99999.2.1.3.4"},
      {"testUserStatus.usm.", "\"ops\"", "testUserStatus.usm.\"ops\"",
       "1.3.6.1.4.1.99999.3.1.3.3.3.111.112.115"},
      {"", "noSuchName.0", "noSuchName.0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snmp::mib::NamedOidText(c.prefix, c.id), c.named) << c.prefix << c.id;
    snmp::SnmpPageInput input;
    input.oid_prefix = c.prefix;
    input.oid_id = c.id;
    // FieldArcs gets the raw fields, not the result of NamedOidText, so both functions must agree
    // on when the fields are a name.
    const std::optional<OidArcs> arcs = snmp::mib::FieldArcs(*db_, input);
    EXPECT_EQ(arcs ? std::optional(snmp::TextOf(*arcs)) : std::nullopt, c.oid) << c.prefix << c.id;
  }

  Node state;
  state.enums = {{1, "up"}, {2, "down"}};
  // Blanks around a label are ignored, and a label followed by its number in brackets is accepted.
  // A bare number gives nullopt, as there is no label to translate.
  EXPECT_EQ(snmp::mib::EnumNumber(state, " down "), "2");
  EXPECT_EQ(snmp::mib::EnumNumber(state, "up(1)"), "1");
  EXPECT_EQ(snmp::mib::EnumNumber(state, "2"), std::nullopt);
  // The position is an index into kValueTypes, so it must follow that table's order. BITS maps to
  // an octet string entry.
  EXPECT_EQ(snmp::kValueTypes[static_cast<std::size_t>(
                                  snmp::mib::ValueTypePosition(BaseType::kBits))]
                .code,
            snmp::kTypeOctetString);
  // -1 is no position: a caller must test for it before using the result as an index.
  EXPECT_EQ(snmp::mib::ValueTypePosition(BaseType::kNone), -1);
}

}  // namespace
