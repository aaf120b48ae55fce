// The SNMP message record: an SNMPv1/v2c/v3 message held as text fields, encoded to and
// decoded from the octets of one UDP datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/snmp_ber.h"    // the value-type codes
#include "snmp/usm_types.h"   // the security level and protocols a message carries

namespace snmp {

// PDU tags that this system builds or tells apart.
inline constexpr std::int32_t kPduGetRequest = 0xA0;
inline constexpr std::int32_t kPduGetNextRequest = 0xA1;
inline constexpr std::int32_t kPduResponse = 0xA2;
inline constexpr std::int32_t kPduSetRequest = 0xA3;
inline constexpr std::int32_t kPduTrapV1 = 0xA4;
inline constexpr std::int32_t kPduGetBulkRequest = 0xA5;
inline constexpr std::int32_t kPduInformRequest = 0xA6;
inline constexpr std::int32_t kPduTrapV2 = 0xA7;
inline constexpr std::int32_t kPduReport = 0xA8;

// The version field as carried on the wire.
inline constexpr std::int32_t kVersion1 = 0;
inline constexpr std::int32_t kVersion2c = 1;
inline constexpr std::int32_t kVersion3 = 3;

class UsmKeySource;

struct Varbind {
  std::string OID;
  std::string Value;
  std::int32_t ValueType = 0;
};

class SnmpMessage {
 public:
  // A record with request id 1, max size 1472 and no varbinds.
  SnmpMessage();

  // Every field back to its start value and no varbinds; the request id, the max size and
  // the security settings stay.
  void Clear();
  void AddVarbind(std::string oid, std::string value, std::int32_t value_type);
  int VarbindCount() const;
  // Nothing when the index is negative or not below the count.
  const Varbind* VarbindAt(int index) const;
  std::span<const Varbind> Varbinds() const { return {varbinds_.data(), count_}; }
  // The value of the first varbind whose OID text is equal octet for octet; empty if none.
  std::string ValueOfOID(std::string_view oid) const;

  // The community-based message (SNMPv1/v2c) of this record; then the request id grows by 1.
  std::string Encode();
  // The PDU's content: request id, error status and index (a GetBulk's non-repeaters and
  // max-repetitions), the varbind list.
  std::string PduContent() const;
  // The varbind list element alone (a SEQUENCE of OID-value pairs), as a PDU carries it.
  std::string EncodeVarbindList() const;
  // A community-based message around an encoded PDU's content: SEQUENCE { version,
  // community, PDU }.
  static std::string EncodeMessage(std::int32_t version, std::string_view community,
                                   std::int32_t pdu_type, std::string_view pdu);
  // Fills the record from a datagram (after Clear). Never reads past its end; false, with
  // the reason in DecodeFailure, when it is not an SNMP message this system can read. An
  // SNMPv3 message that claims authentication is checked with the keys of its user from
  // `keys` (none: no user is configured), and one with privacy is decrypted with them.
  bool Decode(std::string_view datagram, UsmKeySource* keys = nullptr);

  std::int32_t Version = kVersion1;
  std::string Community;
  std::int32_t PDUType = 0;
  std::int32_t ID = 1;
  std::int32_t ErrorStatus = 0;
  std::int32_t ErrorIndex = 0;
  // An InformRequest's varbind list element as it came, for its response to carry back
  // octet for octet (the text fields do not keep every value's encoding); empty otherwise.
  std::string InformVarbindList;
  // SNMPv1 Trap-PDU fields.
  std::string OldTrapEnterprise;
  std::string OldTrapHost;
  std::int32_t OldTrapGen = 0;
  std::int32_t OldTrapSpec = 0;
  std::uint32_t OldTrapTimeTicks = 0;
  // SNMPv3 header and User-based Security Model parameters.
  std::int32_t MessageID = 0;
  std::int32_t MaxSize = 1472;
  SecurityLevel Flags = SecurityLevel::NoAuthNoPriv;
  bool FlagReportable = false;
  std::string ContextEngineID;
  std::string ContextName;
  std::string AuthEngineID;
  std::int32_t AuthEngineBoots = 0;
  std::int32_t AuthEngineTime = 0;
  std::uint32_t AuthEngineTimeStamp = 0;  // local millisecond tick when the time was read
  std::string UserName;
  std::string AuthKey;  // the MAC as received
  std::string PrivacyParameters;
  // What the User-based Security Model made of it, with the protocols that verified and
  // decrypted it.
  UsmOutcome Security = UsmOutcome::NotAuthenticated;
  std::optional<AuthModes> VerifiedWith;
  std::optional<PrivModes> DecryptedWith;
  // Why the last Decode failed, for example "truncated at octet 48 of 60".
  std::string DecodeFailure;
  // SNMPv3 security settings: set at creation, never changed by Clear.
  AuthModes AuthMode = AuthModes::AuthMD5;
  std::string Password;
  PrivModes PrivMode = PrivModes::PrivDES;
  std::string PrivPassword;

 private:
  // The slot the next varbind goes into; slots past the count keep their storage, so that
  // a record decoding datagram after datagram stops allocating.
  Varbind& NextSlot();

  std::vector<Varbind> varbinds_;  // the first count_ are the record's varbinds
  std::size_t count_ = 0;
  std::string plaintext_;  // a decrypted scoped PDU
};

}  // namespace snmp
