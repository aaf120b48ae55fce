// SNMPv3 messages as an agent protects them (RFC 3414 3.1): the scoped PDU encrypted under
// privacy, the MAC over the whole message. For tests and benchmarks that need many such
// messages or ones no tool sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "snmp/usm_crypto.h"
#include "snmp_test_bytes.h"

namespace snmp_test {

struct V3Sender {
  std::string user;
  snmp::AuthModes auth = snmp::AuthModes::AuthSHA1;
  std::string auth_password;
  std::optional<snmp::PrivModes> priv;
  std::string priv_password;
  std::string engine_id;
  std::int32_t engine_boots = 1;
  std::int32_t engine_time = 100;
};

// Makes the keys once; each message then costs a MAC and, with privacy, a cipher pass.
class V3MessageBuilder {
 public:
  explicit V3MessageBuilder(V3Sender sender)
      : sender_(std::move(sender)),
        authenticator_(sender_.auth,
                       snmp::LocalizeKey(sender_.auth,
                                         snmp::PasswordToKey(sender_.auth, sender_.auth_password),
                                         sender_.engine_id)) {
    if (sender_.priv) {
      priv_key_ = *snmp::PrivacyKey(
          sender_.auth, *sender_.priv,
          snmp::LocalizeKey(sender_.auth, snmp::PasswordToKey(sender_.auth, sender_.priv_password),
                            sender_.engine_id));
    }
  }

  // authPriv (or authNoPriv without privacy) around a PDU element; `salt` is 8 octets.
  // `padding` follows the scoped PDU inside the encrypted octets, as some senders put it.
  std::string Build(std::string_view pdu_element,
                    std::string_view salt = std::string_view("\0\0\0\0\0\0\0\1", 8),
                    std::string_view padding = {}) const {
    std::string data = Tlv(0x30, Octets(sender_.engine_id) + Octets("") + std::string(pdu_element));
    data.append(padding);
    std::string privacy_parameters;
    if (sender_.priv) {
      privacy_parameters = std::string(salt);
      data = Octets(*snmp::ScopedPduCipher(
          *sender_.priv, priv_key_, {salt, sender_.engine_boots, sender_.engine_time}, data, true));
    }
    const std::string zeros(snmp::MacLength(sender_.auth), '\0');
    const std::string flags(1, sender_.priv ? '\x03' : '\x01');
    const std::string usm =
        Tlv(0x30, Octets(sender_.engine_id) + Int(sender_.engine_boots) + Int(sender_.engine_time) +
                      Octets(sender_.user) + Octets(zeros) + Octets(privacy_parameters));
    std::string message =
        Tlv(0x30, Int(3) + Tlv(0x30, Int(4711) + Int(65507) + Octets(flags) + Int(3)) +
                      Octets(usm) + data);
    const std::size_t mac_at = message.find(Octets(zeros)) + 2;
    message.replace(mac_at, zeros.size(), authenticator_.Mac(message));
    return message;
  }

 private:
  V3Sender sender_;
  snmp::MessageAuthenticator authenticator_;
  std::string priv_key_;
};

}  // namespace snmp_test
