// What the push server makes of one received request: whether it is a GET, the summary of
// a controller's push for the server log, and the two replies it sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace komumikacna {

// Requests are classified as GET only while "GET " starts within this many bytes.
inline constexpr std::size_t kGetRuleSpan = 199;

// The text without the bytes 0 to 30; 31 and above (127 and 128..255 included) remain.
std::string StripControlChars(std::string_view text);

// "ID: …", TAB "Key: …" and CR LF "Device: …" taken from the XML elements or the JSON
// members ("Name": "value",) of a decoded push; tags and names match in any letter case.
// Empty when the push has none of them.
std::string PushSummary(std::string_view decoded);

// The value of one of those fields by its upper-case name ("ID", "KEY"), as the summary shows
// it; the JSON member wins over the XML element. Empty when the push has neither.
std::string PushField(std::string_view decoded, std::string_view name);

// True when the request line, after any empty lines before it, starts with "GET " in any
// letter case at one of the first kGetRuleSpan positions. "GET " anywhere else (a path, a
// header, a body) does not make a request a GET.
bool IsGetRequest(std::string_view received);

// "Received: N Bytes", followed by CR LF and the summary when there is one.
std::string ReceivedLine(std::size_t decoded_length, std::string_view summary);

// The whole reply to a GET: headers and the notice page.
const std::string& GetReply();

// The whole reply to any other request: headers, an empty line and the response text as is.
std::string PostReply(std::string_view post_response);

}  // namespace komumikacna
