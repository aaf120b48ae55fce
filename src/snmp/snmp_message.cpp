#include "snmp/snmp_message.h"

#include <utility>

#include "net/clock.h"
#include "snmp/snmp_ber.h"
#include "snmp/usm_security.h"

namespace snmp {
namespace {

// One tag-length-value item as the flat walk meets it. `complete` is false when nothing
// was read or the content would run past the datagram; such an item has empty text.
struct Item {
  std::int32_t type = kTypeNull;
  std::string_view content;
  bool complete = false;
};

// The one flat walk over a datagram: a constructed item is entered, a primitive one
// passed. Every read that finds an item moves forward by at least its tag and length
// octets, and nothing beyond the last octet is ever read.
class ItemWalk {
 public:
  explicit ItemWalk(std::string_view data) : data_(data) {}

  // The outer SEQUENCE's content length, read from the second octet on.
  bool OuterLength(std::size_t& length) {
    position_ = 1;
    return ReadLength(length);
  }

  // 1-based position of the next octet to read.
  std::size_t Position() const { return position_ + 1; }

  Item Next() {
    Item item;
    if (position_ + 1 >= data_.size()) return item;  // no room for a tag and a length
    item.type = static_cast<unsigned char>(data_[position_++]);
    std::size_t length = 0;
    if (!ReadLength(length) || length > data_.size() - position_) return item;
    item.content = data_.substr(position_, length);
    item.complete = true;
    if ((item.type & kConstructedBit) == 0) position_ += length;
    return item;
  }

  std::string Text() { return TextOf(Next()); }
  std::int32_t Number() {
    const Item item = Next();
    return item.complete ? ContentNumber(item.type, item.content) : 0;
  }

  static std::string TextOf(const Item& item) {
    std::string text;
    if (item.complete) AppendContentText(text, item.type, item.content);
    return text;
  }

 private:
  // Definite length, short or long form. Length octets that run past the datagram leave
  // the position at its end; very long forms saturate far above any datagram size.
  bool ReadLength(std::size_t& length) {
    const auto first = static_cast<unsigned char>(data_[position_++]);
    if (first < 0x80) {
      length = first;
      return true;
    }
    const std::size_t count = first & 0x7Fu;
    if (count > data_.size() - position_) {
      position_ = data_.size();
      return false;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (value <= 0xFFFFFFFFu) value = (value << 8) | static_cast<unsigned char>(data_[position_]);
      ++position_;
    }
    length = static_cast<std::size_t>(value);
    return true;
  }

  std::string_view data_;
  std::size_t position_ = 0;  // 0-based
};


SecurityLevel LevelFromFlags(unsigned flags) {
  switch (flags & (kFlagAuth | kFlagPriv)) {
    case kFlagAuth:
      return SecurityLevel::AuthNoPriv;
    case kFlagAuth | kFlagPriv:
      return SecurityLevel::AuthPriv;
    default:
      return SecurityLevel::NoAuthNoPriv;
  }
}

// msgGlobalData and the USM parameters. `parts` gets what the security check needs, as views
// into the message and into the record's fields.
void DecodeSecurityHeader(SnmpMessage& message, ItemWalk& walk, std::string_view datagram,
                          UsmProtectedParts& parts) {
  walk.Next();  // msgGlobalData
  message.MessageID = walk.Number();
  message.MaxSize = walk.Number();
  const std::string flags_text = walk.Text();
  const unsigned flags = flags_text.empty() ? 0u : static_cast<unsigned char>(flags_text[0]);
  message.FlagReportable = (flags & kFlagReportable) != 0;
  message.Flags = LevelFromFlags(flags);
  const std::int32_t security_model = walk.Number();
  const Item parameters = walk.Next();
  const std::string security_parameters = ItemWalk::TextOf(parameters);
  if (security_model == kUserSecurityModel && !security_parameters.empty()) {
    // An OCTET STRING's text is its content: walked in place, the MAC's offset in the message
    // is known.
    const bool in_place = parameters.type == kTypeOctetString;
    ItemWalk usm(in_place ? parameters.content : std::string_view(security_parameters));
    usm.Next();  // UsmSecurityParameters SEQUENCE
    message.AuthEngineID = usm.Text();
    message.AuthEngineBoots = usm.Number();
    message.AuthEngineTime = usm.Number();
    message.AuthEngineTimeStamp = static_cast<std::uint32_t>(net::TickMs());
    message.UserName = usm.Text();
    const Item mac = usm.Next();
    message.AuthKey = ItemWalk::TextOf(mac);
    if (in_place && mac.complete && mac.type == kTypeOctetString) {
      parts.mac_at = static_cast<std::size_t>(mac.content.data() - datagram.data());
    }
    message.PrivacyParameters = usm.Text();
  }
  parts.level = message.Flags;
  parts.mac = message.AuthKey;
  parts.engine_id = message.AuthEngineID;
  parts.user = message.UserName;
  parts.salt = {message.PrivacyParameters, message.AuthEngineBoots, message.AuthEngineTime};
}

}  // namespace

SnmpMessage::SnmpMessage() { Clear(); }

void SnmpMessage::Clear() {
  Version = kVersion1;
  Community.clear();  // the sender names its community: none is assumed here
  PDUType = 0;
  ErrorStatus = 0;
  ErrorIndex = 0;
  InformVarbindList.clear();
  count_ = 0;
  OldTrapEnterprise.clear();
  OldTrapHost.clear();
  OldTrapGen = 0;
  OldTrapSpec = 0;
  OldTrapTimeTicks = 0;
  MessageID = 0;
  Flags = SecurityLevel::NoAuthNoPriv;
  FlagReportable = false;
  ContextEngineID.clear();
  ContextName.clear();
  AuthEngineID.clear();
  AuthEngineBoots = 0;
  AuthEngineTime = 0;
  AuthEngineTimeStamp = 0;
  UserName.clear();
  AuthKey.clear();
  PrivacyParameters.clear();
  Security = UsmOutcome::NotAuthenticated;
  VerifiedWith.reset();
  DecryptedWith.reset();
  DecodeFailure.clear();
}

Varbind& SnmpMessage::NextSlot() {
  if (count_ == varbinds_.size()) [[unlikely]]
    varbinds_.emplace_back();
  return varbinds_[count_];
}

void SnmpMessage::AddVarbind(std::string oid, std::string value, std::int32_t value_type) {
  NextSlot() = {std::move(oid), std::move(value), value_type};
  ++count_;
}

int SnmpMessage::VarbindCount() const { return static_cast<int>(count_); }

const Varbind* SnmpMessage::VarbindAt(int index) const {
  if (index < 0 || index >= VarbindCount()) return nullptr;
  return &varbinds_[static_cast<std::size_t>(index)];
}

std::string SnmpMessage::ValueOfOID(std::string_view oid) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (varbinds_[i].OID == oid) return varbinds_[i].Value;
  }
  return {};
}

std::string SnmpMessage::EncodeVarbindList() const {
  std::string list;
  for (std::size_t i = 0; i < count_; ++i) {
    const Varbind& varbind = varbinds_[i];
    std::string pair;
    AppendElement(pair, kTypeOid, OidContent(varbind.OID));
    AppendElement(pair, varbind.ValueType, ValueContent(varbind.ValueType, varbind.Value));
    AppendElement(list, kTypeSequence, pair);
  }
  std::string element;
  AppendElement(element, kTypeSequence, list);
  return element;
}

std::string SnmpMessage::PduContent() const {
  std::string pdu;
  AppendElement(pdu, kTypeInteger, SignedContent(ID));
  AppendElement(pdu, kTypeInteger, SignedContent(ErrorStatus));
  AppendElement(pdu, kTypeInteger, SignedContent(ErrorIndex));
  pdu += EncodeVarbindList();
  return pdu;
}

std::string SnmpMessage::Encode() {
  std::string message = EncodeMessage(Version, Community, PDUType, PduContent());
  ID = static_cast<std::int32_t>(static_cast<std::uint32_t>(ID) + 1u);
  return message;
}

std::string SnmpMessage::EncodeMessage(std::int32_t version, std::string_view community,
                                       std::int32_t pdu_type, std::string_view pdu) {
  std::string body;
  AppendElement(body, kTypeInteger, SignedContent(version));
  AppendElement(body, kTypeOctetString, community);
  AppendElement(body, pdu_type, pdu);
  std::string message;
  AppendElement(message, kTypeSequence, body);
  return message;
}

bool SnmpMessage::Decode(std::string_view datagram, UsmKeySource* keys) {
  Clear();
  auto fail = [this](std::string reason) {
    DecodeFailure = std::move(reason);
    return false;
  };
  if (datagram.empty()) return fail("empty datagram");
  if ((static_cast<unsigned char>(datagram[0]) & kConstructedBit) == 0) {
    return fail("not an SNMP message (no SEQUENCE at octet 1)");
  }
  ItemWalk walk(datagram);
  std::size_t outer_length = 0;
  if (datagram.size() < 2 || !walk.OuterLength(outer_length)) {
    return fail("truncated at octet " + std::to_string(datagram.size()));
  }
  const std::size_t message_size = walk.Position() - 1 + outer_length;
  if (datagram.size() - 2 < outer_length) {
    return fail("truncated at octet " + std::to_string(datagram.size()) + " of " +
                std::to_string(message_size));
  }

  // The PDU and its varbinds, read until the walk's position reaches `end`; `end` is at
  // most the walked octets' count, so every pass moves forward.
  auto decode_pdu = [this](ItemWalk& pdu_walk, std::size_t end) {
    PDUType = pdu_walk.Next().type;
    if (PDUType == kPduTrapV1) {
      OldTrapEnterprise = pdu_walk.Text();
      OldTrapHost = pdu_walk.Text();
      OldTrapGen = pdu_walk.Number();
      OldTrapSpec = pdu_walk.Number();
      OldTrapTimeTicks = static_cast<std::uint32_t>(pdu_walk.Number());
    } else {
      ID = pdu_walk.Number();
      ErrorStatus = pdu_walk.Number();
      ErrorIndex = pdu_walk.Number();
    }
    const Item list = pdu_walk.Next();
    while (pdu_walk.Position() < end) {
      pdu_walk.Next();  // varbind SEQUENCE
      const Item name = pdu_walk.Next();
      const Item value = pdu_walk.Next();
      Varbind& varbind = NextSlot();
      varbind.OID.clear();
      if (name.complete) AppendContentText(varbind.OID, name.type, name.content);
      if (varbind.OID.empty()) continue;
      varbind.Value.clear();
      if (value.complete) AppendContentText(varbind.Value, value.type, value.content);
      varbind.ValueType = value.type;
      ++count_;
    }
    if (PDUType == kPduInformRequest) {
      // A list whose length runs past the message is answered with what was read of it.
      if (list.complete && list.type == kTypeSequence) {
        AppendElement(InformVarbindList, kTypeSequence, list.content);
      } else {
        InformVarbindList = EncodeVarbindList();
      }
    }
  };
  auto decode_scoped_pdu = [this, &decode_pdu](ItemWalk& scoped_walk, std::size_t end) {
    scoped_walk.Next();  // scopedPDU
    ContextEngineID = scoped_walk.Text();
    ContextName = scoped_walk.Text();
    decode_pdu(scoped_walk, end);
  };

  // Ends are compared with the content length itself: this ends the walk after the last
  // varbind and leaves any octets after the message unread.
  Version = walk.Number();
  if (Version != kVersion3) {
    Community = walk.Text();
    decode_pdu(walk, outer_length);
    return true;
  }
  UsmProtectedParts parts;
  parts.message = datagram.substr(0, message_size);
  DecodeSecurityHeader(*this, walk, datagram, parts);
  if (Flags == SecurityLevel::AuthPriv) {
    const std::size_t at = walk.Position();
    const Item encrypted = walk.Next();
    if (encrypted.type != kTypeOctetString) {
      return fail("no encrypted scoped PDU at octet " + std::to_string(at));
    }
    parts.encrypted = encrypted.content;
  }
  const UsmVerdict verdict = Unprotect(parts, keys, plaintext_);
  if (!verdict.failure.empty()) return fail(verdict.failure);
  Security = verdict.outcome;
  VerifiedWith = verdict.auth;
  DecryptedWith = verdict.priv;
  if (Flags == SecurityLevel::AuthPriv) {
    ItemWalk scoped(verdict.scoped_pdu);
    decode_scoped_pdu(scoped, verdict.scoped_pdu.size());
  } else {
    decode_scoped_pdu(walk, outer_length);
  }
  return true;
}

}  // namespace snmp
