#include "komumikacna/http/push_summary.h"

#include <array>
#include <cstdint>
#include <utility>

#include "komumikacna/text_helpers.h"

namespace komumikacna {
namespace {

// Positions count from 1; 0 means "not found".
using Position = std::int64_t;

Position Find(std::string_view text, std::string_view what, std::size_t from = 0) {
  const std::size_t at = text.find(what, from);
  return at == std::string_view::npos ? 0 : static_cast<Position>(at) + 1;
}

// `count` bytes from 1-based `start`; empty for a count of zero or less, shorter where the
// text ends first.
std::string_view Cut(std::string_view text, Position start, Position count) {
  if (count <= 0 || start < 1) return {};
  const auto index = static_cast<std::size_t>(start - 1);
  if (index >= text.size()) return {};
  return text.substr(index, static_cast<std::size_t>(count));
}

// One summary field: the upper-case element / member name and the text put before its value.
struct SummaryField {
  std::string_view name;
  std::string_view label;
  bool replaces;  // a later form replaces the summary instead of extending it
};

constexpr std::array<SummaryField, 3> kSummaryFields{{
    {"ID", "ID: ", true},
    {"KEY", "\tKey: ", false},
    {"DEVICENAME", "\r\nDevice: ", false},
}};

// <NAME>value</NAME>: the text between the first opening and the first closing tag.
bool XmlValue(std::string_view upper, std::string_view decoded, std::string_view name,
              std::string& value) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const Position b = Find(upper, close);
  if (b == 0) return false;
  const Position a = Find(upper, open);
  const auto open_length = static_cast<Position>(open.size());
  value = StripControlChars(Cut(decoded, a + open_length, b - a - open_length));
  return true;
}

// "NAME": "value", as the controllers write it: one blank after the colon, the value in
// quotes, a comma right after the closing quote.
bool JsonValue(std::string_view upper, std::string_view decoded, std::string_view name,
               std::string& value) {
  const std::string key = "\"" + std::string(name) + "\":";
  const Position h = Find(upper, key);
  if (h == 0) return false;
  const Position found = Find(upper, "\",", static_cast<std::size_t>(h - 1));
  const Position l = found == 0 ? 0 : found - h + 1;  // counted from h as position 1
  const auto key_length = static_cast<Position>(key.size());
  value = StripControlChars(Cut(decoded, h + key_length + 2, l - key_length - 3));
  return true;
}

// The two forms a field is written in, tried in this order (a later find wins or adds).
using ValueForm = bool (*)(std::string_view, std::string_view, std::string_view, std::string&);
constexpr std::array<ValueForm, 2> kValueForms{&XmlValue, &JsonValue};

}  // namespace

std::string StripControlChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 30) out += c;
  }
  return out;
}

std::string PushSummary(std::string_view decoded) {
  const std::string upper = UpperAscii(decoded);
  std::string summary;
  for (const SummaryField& field : kSummaryFields) {
    for (const ValueForm form : kValueForms) {
      std::string value;
      if (!form(upper, decoded, field.name, value)) continue;
      if (field.replaces) summary.clear();
      summary.append(field.label).append(value);
    }
  }
  return summary;
}

std::string PushField(std::string_view decoded, std::string_view name) {
  const std::string upper = UpperAscii(decoded);
  std::string found;
  for (const ValueForm form : kValueForms) {
    std::string value;
    if (form(upper, decoded, name, value)) found = std::move(value);
  }
  return found;
}

bool IsGetRequest(std::string_view received) {
  const std::size_t start = received.find_first_not_of("\r\n");
  if (start == std::string_view::npos || start >= kGetRuleSpan) return false;
  return UpperAscii(received.substr(start, 4)) == "GET ";
}

std::string ReceivedLine(std::size_t decoded_length, std::string_view summary) {
  std::string line = "Received: " + std::to_string(decoded_length) + " Bytes";
  if (!summary.empty()) line.append("\r\n").append(summary);
  return line;
}

const std::string& GetReply() {
  static const std::string reply =
      "HTTP/1.1 200 OK\r\n"
      "Server: Dazuzer HTTP Server\r\n"
      "Content-type: text/html\r\n"
      "Connection: close\r\n"
      "\r\n"
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
      "\"http://www.w3.org/TR/html4/strict.dtd\">"
      "<html><head>"
      "<meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">"
      "<title>Notice</title>"
      "<style type=\"text/css\">"
      ".vystredene {position:fixed;top:45%;left:30%;width:40%;font-family:sans-serif;"
      "font-size:14pt;color:#412a7c;line-height:1.5em;text-align: center;}"
      "body {background-color:#e0e0e0;}"
      "</style></head>"
      "<body><div class=\"vystredene\">I am not here for your GET!<br>"
      "You have to POST data to me!<br></div></body></html>"
      "\r\n\r\n";
  return reply;
}

std::string PostReply(std::string_view post_response) {
  std::string reply =
      "HTTP/1.1 200 OK\r\n"
      "Server: Dazuzer HTTP Server\r\n"
      "Cache-Control: no-cache, private\r\n"
      "Connection: close\r\n"
      "\r\n";
  reply.append(post_response);
  return reply;
}

}  // namespace komumikacna
