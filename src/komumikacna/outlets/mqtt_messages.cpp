/*
 * Builds the topics and JSON payloads of MQTT messages and packs a message into bytes and back.
 * Text from devices passes through ForEachPart, which splits it into ASCII bytes, whole UTF-8
 * characters and ill-formed parts; the topic and JSON writers differ only in what they do with
 * each part. SampleMessage, TrapMessage and PushMessage combine these helpers, and EncodeRecord
 * and DecodeRecord must agree on one byte layout. The functions share no state.
 */
#include "komumikacna/outlets/mqtt_messages.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/push_values.h"

namespace komumikacna::outlets {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kRecordFormat = 1;
// Format, flags, seq and topic length: 12 bytes. DecodeRecord reads them at the offsets 0, 1, 2
// and 10, which have to change along with this sum.
constexpr std::size_t kRecordHeader = 1 + 1 + 8 + 2;

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// The length of the well-formed character at `text[at]` (not ASCII) as a positive number, or
// minus the length of its maximal ill-formed part, which one U+FFFD stands for.
int CharAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int length = 0;
  // The bounds for the next byte. Some lead bytes narrow them for the second byte only, so the
  // loop widens them again after it.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    // A continuation byte without a lead, or a lead that UTF-8 never uses (C0, C1, F5 and up), is
    // an ill-formed part of one byte.
    return -1;
  }
  for (int next = 1; next < length; ++next) {
    const std::size_t position = at + static_cast<std::size_t>(next);
    if (position >= text.size() ||
        !InRange(static_cast<unsigned char>(text[position]), low, high)) {
      // The byte that did not fit is not counted, so it is read again as a start: E2 82 41 gives
      // -2, one U+FFFD for E2 82, and then "A".
      return -next;
    }
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// Calls `ascii(byte)`, `character(bytes)` or `ill_formed()` for each part of the text in turn.
template <class Ascii, class Character, class IllFormed>
void ForEachPart(std::string_view text, Ascii&& ascii, Character&& character,
                 IllFormed&& ill_formed) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      ascii(static_cast<char>(byte));
      ++at;
      continue;
    }
    const int length = CharAt(text, at);
    if (length > 0) {
      character(text.substr(at, static_cast<std::size_t>(length)));
    } else {
      ill_formed();
    }
    // CharAt never returns 0, so each round moves on by at least one byte and the loop ends.
    at += static_cast<std::size_t>(length > 0 ? length : -length);
  }
}

void AppendHex(std::string& out, const char* format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

// Only `device` is encoded here. The prefix and `last` go in as they are, so a caller encodes a
// free name with TopicLevel first.
std::string Topic(std::string_view prefix, std::string_view device, std::string_view last) {
  std::string topic(prefix);
  topic += '/';
  topic += TopicLevel(device);
  topic += '/';
  topic += last;
  return topic;
}

// SNMP messages carry the version as 0, 1 or 3; another number is written as it is.
std::string VersionName(std::int32_t version) {
  switch (version) {
    case 0: return "v1";
    case 1: return "v2c";
    case 3: return "v3";
    default: return std::to_string(version);
  }
}

// Shifting makes the bytes the same on any machine: 300 in two bytes is 2C 01.
void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLe(std::string_view in, std::size_t at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // Without the cast to unsigned char, a byte from 0x80 on could be sign-extended and set all
    // the higher bits. The caller makes sure that `in` reaches to `at + bytes`.
    value |= std::uint64_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
             << (8 * i);
  }
  return value;
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachPart(
      text, [&](char c) { out += c; }, [&](std::string_view c) { out += c; },
      [&] { out += kReplacement; });
  return out;
}

std::string TopicLevel(std::string_view text) {
  std::string out;
  bool full = false;
  const auto put = [&](std::string_view part) {
    // Parts go in whole or not at all, so neither a character nor a "%2F" is split. `full` keeps
    // later, shorter parts out as well: at 1023 bytes "%2F" does not fit, and an "a" after it is
    // dropped too, so the result stays a plain beginning of the text.
    if (full || out.size() + part.size() > kMaxTopicLevel) {
      full = true;
      return;
    }
    out += part;
  };
  ForEachPart(
      text,
      [&](char c) {
        // ForEachPart passes only bytes below 0x80 here, so `c` is not negative even where char is
        // signed.
        if (c == '/' || c == '+' || c == '#' || c == '%' || c < 0x20 || c == 0x7F) {
          std::string encoded;
          AppendHex(encoded, "%%%02X", static_cast<unsigned char>(c));
          put(encoded);
        } else {
          put(std::string_view(&c, 1));
        }
      },
      put, [&] { put(kReplacement); });
  return out;
}

std::string TopicPrefix(std::string_view prefix) {
  std::string out;
  for (;;) {
    const std::size_t slash = prefix.find('/');
    // Without a slash `find` gives npos, and substr then takes the whole rest. "plant/a+b" becomes
    // "plant/a%2Bb".
    out += TopicLevel(prefix.substr(0, slash));
    if (slash == std::string_view::npos) break;
    out += '/';
    prefix.remove_prefix(slash + 1);
  }
  if (out.size() <= kMaxTopicLevel) return out;
  // Steps back while the first byte to be cut off is a continuation byte. For a character at bytes
  // 1023 to 1025 the cut moves from 1024 to 1023, and the character goes as a whole.
  std::size_t cut = kMaxTopicLevel;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  return out.substr(0, cut);
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  ForEachPart(
      text,
      [&](char c) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\b': out += "\\b"; break;
          case '\f': out += "\\f"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            if (c < 0x20) {
              AppendHex(out, "\\u%04x", static_cast<unsigned char>(c));
            } else {
              out += c;
            }
        }
      },
      [&](std::string_view c) { out += c; }, [&] { out += kReplacement; });
  out += '"';
  return out;
}

std::string JsonNumber(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no NUL, so the end comes from `ptr`. The shortest form of a double has at most
  // 24 characters, which fit in `text`.
  return std::string(text, result.ptr);
}

MqttMessage SampleMessage(std::string_view prefix, std::string_view device,
                          std::string_view name, std::int64_t time_ms, double value,
                          std::uint64_t seq) {
  MqttMessage message;
  message.topic = Topic(prefix, device, TopicLevel(name));
  message.payload = "{\"time\":\"" + watch::IsoUtcMs(time_ms) + "\",\"value\":" +
                    JsonNumber(value) + ",\"seq\":" + std::to_string(seq) + "}";
  // The broker keeps the last retained value of a topic, so a new subscriber gets the current
  // reading at once. Traps and pushes are events and leave this false.
  message.retain = true;
  message.seq = seq;
  return message;
}

MqttMessage TrapMessage(std::string_view prefix, const TrapRecord& trap, std::int64_t time_ms,
                        std::uint64_t seq) {
  MqttMessage message;
  message.topic = Topic(prefix, trap.agent, "trap");
  std::string& json = message.payload;
  json = "{\"time\":\"" + watch::IsoUtcMs(time_ms) + "\",\"agent\":" + JsonString(trap.agent) +
         ",\"port\":" + std::to_string(trap.agent_port) +
         ",\"version\":" + JsonString(VersionName(trap.version));
  // Only SNMPv3 has a user, a context and a security level, so the other versions leave these keys
  // out instead of writing them empty.
  if (trap.version == 3) {
    json += ",\"user\":" + JsonString(trap.user_name);
    if (!trap.context_name.empty()) json += ",\"context\":" + JsonString(trap.context_name);
    json += ",\"security\":" + JsonString(trap.security);
    json += trap.authenticated ? ",\"authenticated\":true" : ",\"authenticated\":false";
  }
  json += ",\"trap\":" + JsonString(trap.trap_oid) + ",\"varbinds\":{";
  bool first = true;
  for (const snmp::Varbind& varbind : trap.varbinds) {
    if (!first) json += ',';
    first = false;
    // Values are written as JSON strings even when they look like numbers: 5 becomes "5".
    json += JsonString(varbind.OID) + ":" + JsonString(varbind.Value);
  }
  json += "},\"seq\":" + std::to_string(seq) + "}";
  message.seq = seq;
  return message;
}

MqttMessage PushMessage(std::string_view prefix, const PushRecord& push, std::int64_t time_ms,
                        std::uint64_t seq) {
  MqttMessage message;
  message.topic = Topic(prefix, push.device.empty() ? push.sender : push.device, "push");
  std::string& json = message.payload;
  json = "{\"time\":\"" + watch::IsoUtcMs(time_ms) + "\",\"sender\":" +
         JsonString(push.sender) + ",\"values\":{";
  bool first = true;
  // Only the numbers that PushNumbers finds are sent; the body itself is not.
  for (const auto& [name, value] : watch::PushNumbers(push.body)) {
    if (!first) json += ',';
    first = false;
    json += JsonString(name) + ":" + JsonNumber(value);
  }
  json += "},\"seq\":" + std::to_string(seq) + "}";
  message.seq = seq;
  return message;
}

// One level below the prefix, while rows and events are two below it, so a device called "status"
// does not collide with it.
std::string StatusTopic(std::string_view prefix) { return std::string(prefix) + "/status"; }

std::string EncodeRecord(const MqttMessage& message) {
  std::string record;
  record.reserve(kRecordHeader + message.topic.size() + message.payload.size());
  record += kRecordFormat;
  record += message.retain ? '\x01' : '\x00';
  PutLe(record, message.seq, 8);
  // Two bytes are enough: with a prefix from TopicPrefix a topic has at most three parts of 1024
  // bytes and two slashes, 3074 in all.
  PutLe(record, message.topic.size(), 2);
  record += message.topic;
  record += message.payload;
  return record;
}

std::optional<MqttMessage> DecodeRecord(std::string_view record) {
  // The size is checked first, as the bytes read after it need a full header. A flag bit other
  // than the lowest means another layout and is refused.
  if (record.size() < kRecordHeader || record[0] != kRecordFormat ||
      (static_cast<unsigned char>(record[1]) & ~1u) != 0) {
    return std::nullopt;
  }
  const std::size_t topic_length = static_cast<std::size_t>(GetLe(record, 10, 2));
  // The size check above keeps this subtraction from wrapping around.
  if (topic_length == 0 || record.size() - kRecordHeader < topic_length) return std::nullopt;
  MqttMessage message;
  message.retain = record[1] == '\x01';
  message.seq = GetLe(record, 2, 8);
  message.topic = std::string(record.substr(kRecordHeader, topic_length));
  // The payload has no length of its own; it is whatever follows the topic. With a topic of 5
  // bytes it starts at byte 17.
  message.payload = std::string(record.substr(kRecordHeader + topic_length));
  return message;
}

}  // namespace komumikacna::outlets
