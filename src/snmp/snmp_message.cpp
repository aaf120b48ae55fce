#include "snmp/snmp_message.h"

#include <utility>

#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "snmp/snmp_ber.h"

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

constexpr std::int32_t kUserSecurityModel = 3;
constexpr unsigned kFlagAuth = 0x01;
constexpr unsigned kFlagPriv = 0x02;
constexpr unsigned kFlagReportable = 0x04;

SecurityLevel LevelFromFlags(unsigned flags) {
  switch (flags & (kFlagAuth | kFlagPriv)) {
    case kFlagAuth: return SecurityLevel::AuthNoPriv;
    case kFlagAuth | kFlagPriv: return SecurityLevel::AuthPriv;
    default: return SecurityLevel::NoAuthNoPriv;
  }
}

// msgGlobalData, the USM parameters and the scoped PDU's header. False for a message with
// privacy, whose scoped PDU is encrypted under a password this system does not have.
bool DecodeV3Header(SnmpMessage& message, ItemWalk& walk) {
  walk.Next();  // msgGlobalData
  walk.Next();  // msgID
  message.MaxSize = walk.Number();
  const std::string flags_text = walk.Text();
  const unsigned flags = flags_text.empty() ? 0u : static_cast<unsigned char>(flags_text[0]);
  message.FlagReportable = (flags & kFlagReportable) != 0;
  message.Flags = LevelFromFlags(flags);
  const std::int32_t security_model = walk.Number();
  const std::string security_parameters = walk.Text();
  if (security_model == kUserSecurityModel && !security_parameters.empty()) {
    ItemWalk usm(security_parameters);
    usm.Next();  // UsmSecurityParameters SEQUENCE
    message.AuthEngineID = usm.Text();
    message.AuthEngineBoots = usm.Number();
    message.AuthEngineTime = usm.Number();
    message.AuthEngineTimeStamp = static_cast<std::uint32_t>(komumikacna::TickMs());
    message.UserName = usm.Text();
    message.AuthKey = usm.Text();
    message.PrivacyParameters = usm.Text();
  }
  if (message.Flags == SecurityLevel::AuthPriv) return false;
  walk.Next();  // scopedPDU
  message.ContextEngineID = walk.Text();
  message.ContextName = walk.Text();
  return true;
}

}  // namespace

SnmpMessage::SnmpMessage() { Clear(); }

void SnmpMessage::Clear() {
  Version = kVersion1;
  Community = komumikacna::DefaultReadCommunity();
  PDUType = 0;
  ErrorStatus = 0;
  ErrorIndex = 0;
  count_ = 0;
  OldTrapEnterprise.clear();
  OldTrapHost.clear();
  OldTrapGen = 0;
  OldTrapSpec = 0;
  OldTrapTimeTicks = 0;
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
}

Varbind& SnmpMessage::NextSlot() {
  if (count_ == varbinds_.size()) [[unlikely]] varbinds_.emplace_back();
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

std::string SnmpMessage::Encode() {
  std::string pdu;
  AppendElement(pdu, kTypeInteger, SignedContent(ID));
  AppendElement(pdu, kTypeInteger, SignedContent(ErrorStatus));
  AppendElement(pdu, kTypeInteger, SignedContent(ErrorIndex));
  pdu += EncodeVarbindList();
  std::string message = EncodeMessage(Version, Community, PDUType, pdu);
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

bool SnmpMessage::Decode(std::string_view datagram) {
  Clear();
  if (datagram.size() < 2 || (static_cast<unsigned char>(datagram[0]) & kConstructedBit) == 0) {
    return false;
  }
  ItemWalk walk(datagram);
  std::size_t outer_length = 0;
  if (!walk.OuterLength(outer_length) || datagram.size() - 2 < outer_length) return false;

  Version = walk.Number();
  if (Version == kVersion3) {
    if (!DecodeV3Header(*this, walk)) return false;
  } else {
    Community = walk.Text();
  }
  PDUType = walk.Next().type;
  if (PDUType == kPduTrapV1) {
    OldTrapEnterprise = walk.Text();
    OldTrapHost = walk.Text();
    OldTrapGen = walk.Number();
    OldTrapSpec = walk.Number();
    OldTrapTimeTicks = static_cast<std::uint32_t>(walk.Number());
  } else {
    ID = walk.Number();
    ErrorStatus = walk.Number();
    ErrorIndex = walk.Number();
  }
  walk.Next();  // varbind list
  // Compared with the content length itself: this ends the walk after the last varbind and
  // leaves any octets after the message unread.
  while (walk.Position() < outer_length) {
    walk.Next();  // varbind SEQUENCE
    const Item name = walk.Next();
    const Item value = walk.Next();
    Varbind& varbind = NextSlot();
    varbind.OID.clear();
    if (name.complete) AppendContentText(varbind.OID, name.type, name.content);
    if (varbind.OID.empty()) continue;
    varbind.Value.clear();
    if (value.complete) AppendContentText(varbind.Value, value.type, value.content);
    varbind.ValueType = value.type;
    ++count_;
  }
  return true;
}

}  // namespace snmp
