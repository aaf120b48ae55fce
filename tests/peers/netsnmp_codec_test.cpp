// Our SNMP codec against net-snmp's own: what we encode, net-snmp's parser reads as meant;
// what net-snmp encodes (responses, SNMPv1 and SNMPv2c traps, SNMPv3 notifications), our
// decoder reads back to the same texts.
#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "snmp/snmp_message.h"

namespace {

// net-snmp's library state is process-wide: set it up once, without reading any
// configuration of the machine and with a persistent directory of our own.
class NetSnmpLibrary : public testing::Environment {
 public:
  // Everything before init_snmp() has to be in place when it runs, because it reads the
  // environment and these flags while initialising.
  void SetUp() override {
    // A writable array, since mkdtemp() replaces the X characters in place; from then on it holds
    // the real directory name.
    char pattern[] = "/tmp/kovraf-netsnmp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    setenv("SNMP_PERSISTENT_DIR", pattern, 1);
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    init_snmp("kovraf-test");
  }
  // The library shuts down while its persistent directory still exists; only then is the directory
  // removed.
  void TearDown() override {
    snmp_shutdown("kovraf-test");
    std::filesystem::remove_all(directory_);
  }

 private:
  std::filesystem::path directory_;
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, which must therefore not be deleted here.
const auto* const kLibrary = testing::AddGlobalTestEnvironment(new NetSnmpLibrary);

// Lets an expected OID stand inside a gtest macro: the commas of a bare braced list would split
// the macro's arguments, while those within a call's parentheses do not.
std::vector<oid> Oid(std::initializer_list<oid> arcs) { return arcs; }

// ---- our encoding, net-snmp's parser ------------------------------------------------

struct ParsedPdu {
  // Keeps the outcome in `status` for the test to check, as a constructor cannot return it. The
  // PDU comes from calloc() because snmp_free_pdu() releases it with free(), and the zero fill
  // leaves unset pointers null, so the destructor can also release a PDU whose parse failed.
  explicit ParsedPdu(std::string datagram) : bytes(std::move(datagram)) {
    snmp_sess_init(&session);
    pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    status = snmp_parse(nullptr, &session, pdu, reinterpret_cast<u_char*>(bytes.data()),
                        bytes.size());
  }
  ~ParsedPdu() { snmp_free_pdu(pdu); }
  // A copy would hold the same `pdu` pointer, and both destructors would free it.
  ParsedPdu(const ParsedPdu&) = delete;
  ParsedPdu& operator=(const ParsedPdu&) = delete;

  std::string bytes;
  netsnmp_session session{};
  netsnmp_pdu* pdu = nullptr;
  int status = -1;
};

TEST(OurEncodingInNetSnmp, GetRequestIsReadAsSent) {
  snmp::SnmpMessage message;
  message.Version = snmp::kVersion2c;
  message.Community = "quorin";
  message.PDUType = snmp::kPduGetRequest;
  message.AddVarbind("1.3.6.1.4.1.38783.5.1.1.0", "", snmp::kTypeNull);
  ParsedPdu parsed(message.Encode());
  ASSERT_EQ(parsed.status, SNMPERR_SUCCESS);
  EXPECT_EQ(parsed.pdu->version, SNMP_VERSION_2c);
  EXPECT_EQ(parsed.pdu->command, SNMP_MSG_GET);
  // The test sets no ID, so this also pins the default request ID of a new message to 1.
  EXPECT_EQ(parsed.pdu->reqid, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(parsed.pdu->community), parsed.pdu->community_len),
            "quorin");
  const netsnmp_variable_list* var = parsed.pdu->variables;
  ASSERT_NE(var, nullptr);
  EXPECT_EQ(std::vector<oid>(var->name, var->name + var->name_length),
            Oid({1, 3, 6, 1, 4, 1, 38783, 5, 1, 1, 0}));
  EXPECT_EQ(var->type, ASN_NULL);
  // No second variable follows, so the single AddVarbind() gave exactly one varbind.
  EXPECT_EQ(var->next_variable, nullptr);
}

// All varbinds share one name, so only their position tells them apart. The values sit at encoding
// edges: -129 no longer fits one signed byte (FF 7F), 4294967295 needs a leading zero byte to stay
// positive (00 FF FF FF FF), and the arc 38783 takes three base-128 bytes (82 AE 7F).
TEST(OurEncodingInNetSnmp, SetRequestValuesOfEveryNumericAndTextType) {
  snmp::SnmpMessage message;
  message.Version = snmp::kVersion2c;
  message.Community = "tesmald";
  message.PDUType = snmp::kPduSetRequest;
  message.ID = 123456;
  const std::string name = "1.3.6.1.2.1.1.4.0";
  message.AddVarbind(name, "-129", snmp::kTypeInteger);
  message.AddVarbind(name, "Kovraf lab", snmp::kTypeOctetString);
  message.AddVarbind(name, "1.3.6.1.4.1.38783", snmp::kTypeOid);
  message.AddVarbind(name, "10.1.2.3", snmp::kTypeIpAddress);
  message.AddVarbind(name, "4294967295", snmp::kTypeCounter);
  message.AddVarbind(name, "3000000000", snmp::kTypeGauge);
  message.AddVarbind(name, "123456789", snmp::kTypeTimeTicks);
  message.AddVarbind(name, "", snmp::kTypeNull);
  ParsedPdu parsed(message.Encode());
  ASSERT_EQ(parsed.status, SNMPERR_SUCCESS);
  EXPECT_EQ(parsed.pdu->command, SNMP_MSG_SET);
  EXPECT_EQ(parsed.pdu->reqid, 123456);

  std::vector<const netsnmp_variable_list*> vars;
  for (auto* var = parsed.pdu->variables; var != nullptr; var = var->next_variable) {
    vars.push_back(var);
    EXPECT_EQ(std::vector<oid>(var->name, var->name + var->name_length),
              Oid({1, 3, 6, 1, 2, 1, 1, 4, 0}));
  }
  // Must be an ASSERT: the checks below index up to vars[7] and would read past the end of a
  // shorter vector.
  ASSERT_EQ(vars.size(), 8u);
  EXPECT_EQ(vars[0]->type, ASN_INTEGER);
  EXPECT_EQ(*vars[0]->val.integer, -129);
  EXPECT_EQ(vars[1]->type, ASN_OCTET_STR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vars[1]->val.string), vars[1]->val_len),
            "Kovraf lab");
  EXPECT_EQ(vars[2]->type, ASN_OBJECT_ID);
  // For an OID value, val_len counts bytes, not arcs: with 8-byte arcs, 56 / 8 gives the 7 arcs
  // expected here.
  EXPECT_EQ(std::vector<oid>(vars[2]->val.objid, vars[2]->val.objid + vars[2]->val_len / sizeof(oid)),
            Oid({1, 3, 6, 1, 4, 1, 38783}));
  EXPECT_EQ(vars[3]->type, ASN_IPADDRESS);
  ASSERT_EQ(vars[3]->val_len, 4u);
  EXPECT_EQ(std::memcmp(vars[3]->val.string, "\x0A\x01\x02\x03", 4), 0);
  const std::pair<u_char, unsigned long> unsigned_values[] = {
      {ASN_COUNTER, 4294967295UL}, {ASN_GAUGE, 3000000000UL}, {ASN_TIMETICKS, 123456789UL}};
  // The three unsigned types were added fifth to seventh, so they sit at vars[4] to vars[6].
  // net-snmp exposes them through a signed `long` pointer, hence the cast before comparing.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(vars[4 + i]->type, unsigned_values[i].first);
    EXPECT_EQ(static_cast<unsigned long>(*vars[4 + i]->val.integer), unsigned_values[i].second);
  }
  EXPECT_EQ(vars[7]->type, ASN_NULL);
}

// ---- net-snmp's encoding, our decoder -----------------------------------------------

// Builds `pdu` as net-snmp sends it on a datagram socket (reverse encoding at the end of
// the buffer) and frees it.
std::string NetSnmpDatagram(netsnmp_session& session, netsnmp_pdu* pdu) {
  size_t size = 2048;
  auto* buffer = static_cast<u_char*>(malloc(size));
  size_t offset = 0;
  // What sending on the session would set: its version, and its community where the PDU
  // (a response) carries none of its own.
  pdu->version = session.version;
  // The community is copied with malloc() because snmp_free_pdu() below frees it; the session's
  // own pointer may refer to a string literal. SNMPv3 is left out, as it names a user instead.
  if (session.version != SNMP_VERSION_3 && pdu->community_len == 0) {
    pdu->community = static_cast<u_char*>(malloc(session.community_len));
    std::memcpy(pdu->community, session.community, session.community_len);
    pdu->community_len = session.community_len;
  }
  // Buffer and size go in by address because the library may enlarge the buffer, so both are read
  // again only after the call.
  const int status = snmp_build(&buffer, &size, &offset, &session, pdu);
  std::string datagram;
  if (status == SNMPERR_SUCCESS) {
    // `offset` is the number of bytes written, counted back from the end: with size 2048 and
    // offset 100, the datagram starts at byte 1948.
    datagram.assign(reinterpret_cast<char*>(buffer + size - offset), offset);
  }
  EXPECT_EQ(status, SNMPERR_SUCCESS) << snmp_api_errstring(session.s_snmp_errno);
  free(buffer);
  snmp_free_pdu(pdu);
  return datagram;
}

// The session only borrows `community`, so the string must outlive it; the callers pass literals.
// The session is never opened and serves just as a set of parameters for building.
netsnmp_session CommunitySession(long version, const char* community) {
  netsnmp_session session;
  snmp_sess_init(&session);
  session.version = version;
  session.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
  session.community_len = std::strlen(community);
  return session;
}

// Every value type net-snmp carries, with the text our decoder must give for it.
struct TypedValue {
  u_char type;
  std::string bytes;  // net-snmp's in-memory value
  std::string text;
};

// Gives the object's bytes in host order and full width, the form in which net-snmp takes numeric
// values, not their encoded form.
template <class T>
std::string Raw(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

std::vector<TypedValue> EveryType() {
  const long negative = -129;
  const u_long max32 = 4294967295UL;
  const u_long gauge = 3000000000UL;
  const u_long ticks = 123456789UL;
  const oid enterprise[] = {1, 3, 6, 1, 4, 1, 38783, 4294967295UL};
  // A counter64 holds the high 32 bits first, then the low: both at 0xFFFFFFFF make 2^64 - 1,
  // while {0, 200} is plain 200.
  const counter64 big{0xFFFFFFFFUL, 0xFFFFFFFFUL};
  const counter64 small{0, 200};
  // AddEveryType() and ExpectEveryType() both derive the varbind name from the position in this
  // list, so a new entry is added and checked without further changes. The octet string with a
  // zero byte is given its length of 3, since construction from a bare literal would stop at that
  // byte.
  return {
      {ASN_INTEGER, Raw(negative), "-129"},
      {ASN_OCTET_STR, "Kovraf lab", "Kovraf lab"},
      {ASN_OCTET_STR, std::string("\0\x01\xFF", 3), std::string("\0\x01\xFF", 3)},
      {ASN_OBJECT_ID, std::string(reinterpret_cast<const char*>(enterprise), sizeof enterprise),
       "1.3.6.1.4.1.38783.4294967295"},
      {ASN_IPADDRESS, "\x0A\x01\x02\x03", "10.1.2.3"},
      {ASN_COUNTER, Raw(max32), "4294967295"},
      {ASN_GAUGE, Raw(gauge), "3000000000"},
      {ASN_TIMETICKS, Raw(ticks), "123456789"},
      {ASN_COUNTER64, Raw(big), "18446744073709551615"},
      {ASN_COUNTER64, Raw(small), "200"},
      {ASN_OPAQUE, "\x9F\x78\x04", "\x9F\x78\x04"},
      {ASN_NULL, "", ""},
      {SNMP_NOSUCHOBJECT, "", ""},
      {SNMP_NOSUCHINSTANCE, "", ""},
      {SNMP_ENDOFMIBVIEW, "", ""},
  };
}

void AddEveryType(netsnmp_pdu* pdu) {
  oid name[] = {1, 3, 6, 1, 4, 1, 38783, 5, 1, 0};
  const auto values = EveryType();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Index 8 is the arc after the 5, so value 3 gets the name 1.3.6.1.4.1.38783.5.3.0. The array
    // can be reused because net-snmp copies name and value into the PDU.
    name[8] = i;
    const auto& value = values[i];
    snmp_pdu_add_variable(pdu, name, 10, value.type,
                          value.bytes.empty() ? nullptr : value.bytes.data(), value.bytes.size());
  }
}

// `first` is the number of varbinds ahead of the typed ones: with 2 in front and 15 typed values
// the message must hold 17, and value 0 is at index 2.
void ExpectEveryType(const snmp::SnmpMessage& message, int first) {
  const auto values = EveryType();
  ASSERT_EQ(message.VarbindCount(), first + static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const snmp::Varbind* varbind = message.VarbindAt(first + static_cast<int>(i));
    EXPECT_EQ(varbind->OID, "1.3.6.1.4.1.38783.5." + std::to_string(i) + ".0");
    EXPECT_EQ(varbind->ValueType, values[i].type);
    EXPECT_EQ(varbind->Value, values[i].text);
  }
}

TEST(NetSnmpEncodingInOurs, ResponseWithEveryValueType) {
  netsnmp_session session = CommunitySession(SNMP_VERSION_2c, "quorin");
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
  // ID, error status and error index all differ, so a decoder that mixed up these neighbouring
  // integers would fail.
  pdu->reqid = 4711;
  pdu->errstat = SNMP_ERR_WRONGTYPE;
  pdu->errindex = 2;
  AddEveryType(pdu);
  const std::string datagram = NetSnmpDatagram(session, pdu);
  ASSERT_FALSE(datagram.empty());
  snmp::SnmpMessage message;
  ASSERT_TRUE(message.Decode(datagram));
  EXPECT_EQ(message.Version, snmp::kVersion2c);
  EXPECT_EQ(message.Community, "quorin");
  EXPECT_EQ(message.PDUType, SNMP_MSG_RESPONSE);
  EXPECT_EQ(message.ID, 4711);
  EXPECT_EQ(message.ErrorStatus, SNMP_ERR_WRONGTYPE);
  EXPECT_EQ(message.ErrorIndex, 2);
  ExpectEveryType(message, 0);
}

TEST(NetSnmpEncodingInOurs, TrapV1Fields) {
  netsnmp_session session = CommunitySession(SNMP_VERSION_1, "trapcom");
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP);
  const oid enterprise[] = {1, 3, 6, 1, 4, 1, 38783};
  // A heap copy, because snmp_free_pdu() frees the enterprise OID; the local array must not be
  // handed over.
  pdu->enterprise = snmp_duplicate_objid(enterprise, 7);
  pdu->enterprise_length = 7;
  const unsigned char agent[] = {192, 168, 1, 20};
  std::memcpy(pdu->agent_addr, agent, 4);
  // The specific code carries meaning only with this generic type, whose number is the 6 expected
  // in OldTrapGen below.
  pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
  pdu->specific_type = 12;
  pdu->time = 123456789;
  AddEveryType(pdu);
  const std::string datagram = NetSnmpDatagram(session, pdu);
  ASSERT_FALSE(datagram.empty());
  snmp::SnmpMessage message;
  ASSERT_TRUE(message.Decode(datagram));
  EXPECT_EQ(message.Version, snmp::kVersion1);
  EXPECT_EQ(message.Community, "trapcom");
  EXPECT_EQ(message.PDUType, snmp::kPduTrapV1);
  EXPECT_EQ(message.OldTrapEnterprise, "1.3.6.1.4.1.38783");
  EXPECT_EQ(message.OldTrapHost, "192.168.1.20");
  EXPECT_EQ(message.OldTrapGen, 6);
  EXPECT_EQ(message.OldTrapSpec, 12);
  EXPECT_EQ(message.OldTrapTimeTicks, 123456789u);
  ExpectEveryType(message, 0);
}

TEST(NetSnmpEncodingInOurs, V2cTrapAndV3NotificationWithoutAuthentication) {
  const oid uptime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
  const oid trap_oid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
  const oid cold_start[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 1};
  const u_long ticks = 123456789UL;
  // Builds a fresh PDU on each call, since NetSnmpDatagram() frees the one it is given. The uptime
  // and the trap OID come first, the order SNMPv2 notifications require.
  const auto notification = [&] {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
    snmp_pdu_add_variable(pdu, uptime, 9, ASN_TIMETICKS, &ticks, sizeof ticks);
    // The name length counts arcs (11), but the value length counts bytes, hence sizeof.
    snmp_pdu_add_variable(pdu, trap_oid, 11, ASN_OBJECT_ID, cold_start, sizeof cold_start);
    AddEveryType(pdu);
    return pdu;
  };
  const auto expect_notification = [](const snmp::SnmpMessage& message) {
    EXPECT_EQ(message.PDUType, SNMP_MSG_TRAP2);
    // A failed ASSERT leaves only this lambda; the test itself goes on.
    ASSERT_GE(message.VarbindCount(), 2);
    EXPECT_EQ(message.ValueOfOID("1.3.6.1.2.1.1.3.0"), "123456789");
    EXPECT_EQ(message.ValueOfOID("1.3.6.1.6.3.1.1.4.1.0"), "1.3.6.1.6.3.1.1.5.1");
    ExpectEveryType(message, 2);
  };

  netsnmp_session v2c = CommunitySession(SNMP_VERSION_2c, "public");
  snmp::SnmpMessage message;
  ASSERT_TRUE(message.Decode(NetSnmpDatagram(v2c, notification())));
  EXPECT_EQ(message.Version, snmp::kVersion2c);
  EXPECT_EQ(message.Community, "public");
  expect_notification(message);

  netsnmp_session v3;
  snmp_sess_init(&v3);
  v3.version = SNMP_VERSION_3;
  std::string user = "kovraf";
  std::string engine = "\x80\x00\x1F\x88\x04kovraf";
  std::string context = "ctx";
  // The session stores bare pointers into these strings, so they have to stay alive and unchanged
  // until the datagram is built. The PDU sets no user or context of its own; they come from the
  // session.
  v3.securityName = user.data();
  v3.securityNameLen = user.size();
  v3.securityLevel = SNMP_SEC_LEVEL_NOAUTH;
  v3.securityModel = SNMP_SEC_MODEL_USM;
  v3.securityEngineID = reinterpret_cast<u_char*>(engine.data());
  v3.securityEngineIDLen = engine.size();
  v3.contextEngineID = reinterpret_cast<u_char*>(engine.data());
  v3.contextEngineIDLen = engine.size();
  v3.contextName = context.data();
  v3.contextNameLen = context.size();
  const std::string datagram = NetSnmpDatagram(v3, notification());
  ASSERT_FALSE(datagram.empty());
  // Decodes into the object that already holds the v2c trap, so the checks below also show that
  // nothing is left over: the community "public" must be gone, and the count must be 17 again, not
  // 34.
  ASSERT_TRUE(message.Decode(datagram));
  EXPECT_EQ(message.Version, snmp::kVersion3);
  EXPECT_EQ(message.Flags, snmp::SecurityLevel::NoAuthNoPriv);
  EXPECT_EQ(message.UserName, "kovraf");
  EXPECT_EQ(message.AuthEngineID, engine);
  EXPECT_EQ(message.ContextEngineID, engine);
  EXPECT_EQ(message.ContextName, "ctx");
  EXPECT_EQ(message.Community, "");  // SNMPv3 carries none
  expect_notification(message);
}

}  // namespace
