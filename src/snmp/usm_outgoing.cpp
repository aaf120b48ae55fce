/*
 * Builds SNMPv3 datagrams from the inside out: the scoped PDU, its encryption if asked for, the
 * security parameters and the outer sequence, with the MAC written last. DiscoveryRequest and
 * UserRequest each prepare a header and a scoped PDU and pass them through ProtectMessage.
 * EngineOf records an agent's clock from a reply, and UserRequest moves that clock forward to the
 * time of sending. No state is kept here, so ids and the salt counter are the caller's to advance.
 */
#include "snmp/usm_outgoing.h"

#include "snmp/snmp_ber.h"

namespace snmp {
namespace {


std::string Element(std::int32_t tag, std::string_view content) {
  std::string element;
  AppendElement(element, tag, content);
  return element;
}

std::string Integer(std::int32_t value) { return Element(kTypeInteger, SignedContent(value)); }

// Octets before an element's content: its tag and length.
std::size_t HeaderSize(std::string_view element, std::string_view content) {
  // Measured rather than assumed, because the length field itself grows with the content. It holds
  // only while the content is the tail of the element.
  return element.size() - content.size();
}

// Writes the counter as 8 octets, highest first. The caller must not repeat a value under one key,
// since the same salt with the same engine clock would repeat the initial vector.
std::string Salt(std::uint64_t counter) {
  std::string salt;
  for (int shift = 56; shift >= 0; shift -= 8) salt += static_cast<char>((counter >> shift) & 0xFF);
  return salt;
}

}  // namespace

std::string ScopedPdu(std::string_view context_engine_id, std::string_view context_name,
                      std::int32_t pdu_type, std::string_view pdu_content) {
  return Element(kTypeSequence, Element(kTypeOctetString, context_engine_id) +
                                    Element(kTypeOctetString, context_name) +
                                    Element(pdu_type, pdu_content));
}

std::optional<std::string> ProtectMessage(const OutgoingV3& header, const UsmUserKeys* keys,
                                          std::string_view scoped_pdu, std::string_view salt) {
  const bool authenticated = header.level != SecurityLevel::NoAuthNoPriv;
  const bool private_message = header.level == SecurityLevel::AuthPriv;
  // Privacy implies authentication here, so past this check the keys can be read at both higher
  // levels. Only an unauthenticated message may come with null keys.
  if (authenticated && (keys == nullptr || !keys->authenticator || !keys->auth))
    return std::nullopt;

  std::string data(scoped_pdu);
  std::string privacy_parameters;
  if (private_message) {
    if (!keys->priv || keys->priv_key.empty()) return std::nullopt;
    std::optional<std::string> encrypted = ScopedPduCipher(
        *keys->priv, keys->priv_key, {salt, header.engine_boots, header.engine_time}, data, true);
    if (!encrypted) return std::nullopt;
    // Ciphertext travels inside an octet string, while a plain scoped PDU goes into the message as
    // the bare sequence. Encrypting before the MAC is made means that the MAC covers the
    // ciphertext.
    data = Element(kTypeOctetString, *encrypted);
    privacy_parameters = salt;
  }

  unsigned bits = header.reportable ? kFlagReportable : 0;
  if (authenticated) bits |= kFlagAuth;
  if (private_message) bits |= kFlagPriv;
  const char flags = static_cast<char>(bits);
  const std::size_t mac_length = authenticated ? MacLength(*keys->auth) : 0;
  const std::string before_mac = Element(kTypeOctetString, header.engine_id) +
                                 Integer(header.engine_boots) + Integer(header.engine_time) +
                                 Element(kTypeOctetString, header.user);
  // The MAC is computed over the message with zeros in its place, so its field is laid out at full
  // length first and the enclosing lengths already count it. Without authentication the field is
  // an empty octet string.
  const std::string usm_content = before_mac +
                                  Element(kTypeOctetString, std::string(mac_length, '\0')) +
                                  Element(kTypeOctetString, privacy_parameters);
  const std::string usm = Element(kTypeSequence, usm_content);
  const std::string usm_octets = Element(kTypeOctetString, usm);
  const std::string global =
      Element(kTypeSequence, Integer(header.message_id) + Integer(header.max_size) +
                                 Element(kTypeOctetString, std::string_view(&flags, 1)) +
                                 Integer(kUserSecurityModel));
  const std::string version = Integer(kVersion3);
  const std::string body = version + global + usm_octets + data;
  std::string message = Element(kTypeSequence, body);
  if (!authenticated) return message;

  // The MAC's octets: after the message's header, version, global data, the USM wrappers'
  // headers, the fields before it and its own two header octets (a MAC is under 128 octets).
  const std::size_t mac_at = HeaderSize(message, body) + version.size() + global.size() +
                             HeaderSize(usm_octets, usm) + HeaderSize(usm, usm_content) +
                             before_mac.size() + 2;
  // Mac reads the message while the zeros are still there, because the argument is evaluated
  // before replace writes.
  message.replace(mac_at, mac_length, keys->authenticator->Mac(message));
  return message;
}

// The local time is stored beside the engine's own, so that the seconds passed since can be added
// later.
UsmEngine EngineOf(const SnmpMessage& reply, std::int64_t now_ms) {
  return {reply.AuthEngineID, reply.AuthEngineBoots, reply.AuthEngineTime, now_ms};
}

SecurityLevel LevelOf(const UsmUser& user) {
  // Privacy without authentication does not exist in USM, so a user with only Priv set is sent at
  // the lowest level.
  if (!user.Auth) return SecurityLevel::NoAuthNoPriv;
  return user.Priv ? SecurityLevel::AuthPriv : SecurityLevel::AuthNoPriv;
}

std::string DiscoveryRequest(std::int32_t id) {
  SnmpMessage probe;
  probe.PDUType = kPduGetRequest;
  // One id serves as both request id and message id, so a reply can be matched by either.
  probe.ID = id;
  OutgoingV3 header;
  header.message_id = id;
  // Unauthenticated: nothing can be missing.
  return *ProtectMessage(header, nullptr, ScopedPdu({}, {}, probe.PDUType, probe.PduContent()),
                         {});
}

std::optional<std::string> UserRequest(const SnmpMessage& query, const UsmEngine& engine,
                                       const UsmUser& user, const UsmUserKeys* keys,
                                       std::uint64_t salt_counter, std::int64_t now_ms) {
  // Whole seconds since the clock was read: a reading at 10000 ms used at 13900 ms adds 3, so
  // engine time 500 goes out as 503. Agents refuse authenticated messages whose time strays too
  // far from their own.
  const std::int64_t elapsed_s = (now_ms - engine.time_read_ms) / 1000;
  OutgoingV3 header;
  header.message_id = query.ID;
  header.level = LevelOf(user);
  header.engine_id = engine.id;
  header.engine_boots = engine.boots;
  header.engine_time = static_cast<std::int32_t>(engine.time + elapsed_s);
  header.user = user.Name;
  const std::string scoped = ScopedPdu(engine.id, {}, query.PDUType, query.PduContent());
  // The salt is passed at every level, but ProtectMessage uses it only when it encrypts.
  return ProtectMessage(header, keys, scoped, Salt(salt_counter));
}

}  // namespace snmp
