// The MQTT outlet's messages: their topics, their JSON payloads, and the record that carries
// one of them through the spool.
//
// Topics are PREFIX/DEVICE/NAME for a watched row, PREFIX/DEVICE/trap and PREFIX/DEVICE/push
// for events. A device or a name is one topic level whatever it holds: '/', '+', '#', NUL and
// the other control characters are percent-encoded ("a/b" is "a%2Fb"), and so is '%' itself,
// so that two names never share a topic; bytes that are not UTF-8 become U+FFFD, as a topic
// must be UTF-8; a level is cut to kMaxTopicLevel bytes (at a character). JSON strings
// escape '"', '\' and the control characters, and also write U+FFFD for bytes that are not
// UTF-8; numbers are written to read back as the same double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/events/event_sink.h"

namespace komumikacna::outlets {

inline constexpr std::size_t kMaxTopicLevel = 1024;

struct MqttMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
  std::uint64_t seq = 0;  // the number in its payload
  bool operator==(const MqttMessage&) const = default;
};

// The text as valid UTF-8: each maximal ill-formed part becomes U+FFFD.
std::string ValidUtf8(std::string_view text);
// The text as one topic level (see above).
std::string TopicLevel(std::string_view text);
// A configured prefix as topic levels: each level between '/' as TopicLevel makes it, the
// whole cut to kMaxTopicLevel bytes.
std::string TopicPrefix(std::string_view prefix);
// The text as a JSON string, quotes included.
std::string JsonString(std::string_view text);
// The shortest number that reads back as the same double; "null" when it is not finite.
std::string JsonNumber(double value);

// A row's reading, retained: {"time":"…","value":…,"seq":…}.
MqttMessage SampleMessage(std::string_view prefix, std::string_view device,
                          std::string_view name, std::int64_t time_ms, double value,
                          std::uint64_t seq);
// {"time","agent","port","version" ("v1", "v2c", "v3"), then for SNMPv3 "user", "context"
// when it has one, "security" and "authenticated"; "trap" (its OID, empty when it names
// none), "varbinds" {OID: value, …}, "seq"}, on PREFIX/AGENT/trap. The community is a secret
// and never written.
MqttMessage TrapMessage(std::string_view prefix, const TrapRecord& trap, std::int64_t time_ms,
                        std::uint64_t seq);
// {"time","sender","values" {name: number, …} as the body's numbers, "seq"}, on
// PREFIX/ID/push (the sender's address when the push has no ID). The key is never written.
MqttMessage PushMessage(std::string_view prefix, const PushRecord& push, std::int64_t time_ms,
                        std::uint64_t seq);
// PREFIX/status: "online" or "offline", retained.
std::string StatusTopic(std::string_view prefix);

// A spool record: format byte 1 | flags (bit 0: retain) | seq (8, little-endian) | topic
// length (2, little-endian) | topic | payload.
std::string EncodeRecord(const MqttMessage& message);
// Nothing when the record is not one that EncodeRecord makes.
std::optional<MqttMessage> DecodeRecord(std::string_view record);

}  // namespace komumikacna::outlets
