/*
 * Turns the text of a received request into a complete reply, without touching a socket.
 * AnswerHttp splits the request line, picks a page by method and path, checks the login where the
 * page needs one, and has Reply wrap the body with headers, chunked or with a length. The parsing
 * helpers return views into the request, so its text must outlive them. Readings are computed from
 * the time since the start, so nothing is stored between calls.
 */
#include "sim/http_answer.h"

#include <algorithm>
#include <cstdio>

#include "komumikacna/http/http_requests.h"
#include "komumikacna/text_helpers.h"

namespace sim {
namespace {

constexpr std::size_t kChunkBytes = 256;
// A simulator left running for weeks must not build a reply without end.
constexpr long kMaxLogRows = 20000;

struct RequestLine {
  std::string_view method;
  std::string_view path;
  std::string_view query;
};

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
}

// For "GET /status.xml?a=u:p HTTP/1.1" this gives method GET, path /status.xml and query a=u:p.
// Without a space the whole line becomes the method and the path stays empty.
RequestLine ParseRequestLine(std::string_view request) {
  std::string_view line = FirstLine(request);
  RequestLine parsed;
  const std::size_t space = line.find(' ');
  parsed.method = line.substr(0, std::min(space, line.size()));
  if (space == std::string_view::npos) return parsed;
  std::string_view target = line.substr(space + 1);
  target = target.substr(0, std::min(target.find(' '), target.size()));
  const std::size_t question = target.find('?');
  parsed.path = target.substr(0, std::min(question, target.size()));
  if (question != std::string_view::npos) parsed.query = target.substr(question + 1);
  return parsed;
}

// The value of the query's "a" parameter, as sent (the tool does not encode it).
std::string_view LoginParameter(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, std::min(amp, query.size()));
    // The first a= item wins: in "x=1&a=u:p" the item x=1 is skipped and u:p is returned.
    if (item.starts_with("a=")) return item.substr(2);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         komumikacna::UpperAscii(text.substr(0, prefix.size())) ==
             komumikacna::UpperAscii(prefix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return goes too, so header lines read the same with CRLF or LF endings, and the
  // blank line after the headers becomes empty.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The credentials token of an "Authorization: Basic ..." header; empty when there is none.
std::string_view BasicToken(std::string_view request) {
  // Starting at the first line feed skips the request line.
  std::size_t at = request.find('\n');
  while (at != std::string_view::npos) {
    const std::size_t end = request.find('\n', at + 1);
    const std::string_view line =
        Trim(request.substr(at + 1, (end == std::string_view::npos ? request.size() : end) - at - 1));
    // The empty line ends the headers, so a body is never searched.
    if (line.empty()) break;
    if (StartsWithNoCase(line, "Authorization:")) {
      const std::string_view value = Trim(line.substr(14));
      if (StartsWithNoCase(value, "Basic ")) return Trim(value.substr(6));
    }
    at = end;
  }
  return {};
}

// A 600-byte body becomes chunks of 256, 256 and 88 bytes with the hexadecimal sizes 100, 100 and
// 58. The closing zero chunk is added even for an empty body, where it is the whole output.
std::string ChunkedBody(std::string_view body) {
  std::string out;
  for (std::size_t at = 0; at < body.size(); at += kChunkBytes) {
    const std::string_view chunk = body.substr(at, kChunkBytes);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size;
    out += chunk;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

// extra_header is inserted as it is, so it must bring its own line ending. The body's length is
// announced either per chunk or by Content-Length, never both.
std::string Reply(std::string_view status, std::string_view content_type, std::string_view body,
                  bool chunked, std::string_view extra_header = {}) {
  std::string reply = "HTTP/1.1 " + std::string(status) + "\r\n";
  reply += "Content-Type: " + std::string(content_type) + "\r\n";
  reply += extra_header;
  reply += "Cache-Control: no-cache\r\nConnection: close\r\n";
  if (chunked) return reply + "Transfer-Encoding: chunked\r\n\r\n" + ChunkedBody(body);
  return reply + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

std::string StatusXml(const Controller& controller, Clock::duration since_start) {
  const LiveValues values = ReadLiveValues(controller, since_start);
  std::string outputs;
  // Output 0 comes first, so outputs 0 and 2 switched on give 10100000.
  for (int i = 0; i < kOutputCount; ++i) outputs += ((controller.outputs >> i) & 1) ? '1' : '0';
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>\r\n"
         "<DeviceName>" + controller.model + "</DeviceName>\r\n"
         "<FWVer>" + controller.firmware + "</FWVer>\r\n"
         "<Hostname>" + controller.hostname + "</Hostname>\r\n"
         "<MAC>" + controller.mac + "</MAC>\r\n"
         "<Temperature>" + TemperatureText(values.temperature) + "</Temperature>\r\n"
         "<Counter>" + std::to_string(values.counter) + "</Counter>\r\n"
         "<Outputs>" + outputs + "</Outputs>\r\n"
         "<Uptime>" + std::to_string(values.uptime_centiseconds / 100) + "</Uptime>\r\n"
         "</root>\r\n";
}

std::string LogCsv(const Controller& controller, const HttpSite& site, Clock::duration since_start) {
  const long elapsed_s = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(since_start).count());
  // The added one is the row at second 0: after 12 seconds there are 3 rows, for seconds 0, 5 and
  // 10.
  const long rows = elapsed_s / kLogPeriodS + 1;
  std::string csv = "Time;Temperature;Counter\r\n";
  // Past the cap the oldest rows are left out: with 20001 rows the loop starts at row 1.
  for (long row = std::max(0L, rows - kMaxLogRows); row < rows; ++row) {
    const std::time_t at = site.started_at + row * kLogPeriodS;
    std::tm local{};
    localtime_r(&at, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Values are recomputed for the row's own moment, not the current one, so a row reads the same
    // in every download.
    const LiveValues values = ReadLiveValues(controller, std::chrono::seconds(row * kLogPeriodS));
    csv += std::string(stamp) + ";" + TemperatureText(values.temperature) + ";" +
           std::to_string(values.counter) + "\r\n";
  }
  return csv;
}

std::string HomePage(const Controller& controller) {
  return "<!DOCTYPE html>\r\n<html><head><title>" + controller.hostname +
         "</title></head><body>\r\n<h1>" + controller.model + " " + controller.hostname +
         "</h1>\r\n<p>Simulated controller, firmware " + controller.firmware + ", MAC " +
         controller.mac +
         ".</p>\r\n<p><a href=\"/status.xml\">status.xml</a> (needs ?a=user:password) and "
         "<a href=\"/logger/log.csv\">/logger/log.csv</a> (Basic login).</p>\r\n</body></html>\r\n";
}

constexpr std::string_view kRefusedPage =
    "<html><head><title>401 Unauthorized</title></head><body>Login refused.</body></html>\r\n";

}  // namespace

// A pair of bare line feeds counts too. Only the head is awaited, not a body.
bool HttpRequestComplete(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos ||
         received.find("\n\n") != std::string_view::npos;
}

HttpAnswer AnswerHttp(std::string_view request, const Controller& controller,
                      const HttpSite& site, Clock::duration since_start) {
  const RequestLine line = ParseRequestLine(request);
  const std::string login = site.user + ":" + site.password;
  std::string_view status;
  std::string reply;
  // The method is checked before the path, so a POST to an unknown path gets 405, not 404.
  if (line.method != "GET") {
    status = "405 Method Not Allowed";
    reply = Reply(status, "text/plain", "Only GET is served.\r\n", site.chunked, "Allow: GET\r\n");
  } else if (line.path == "/status.xml") {
    // The login holds at least the colon, so a request without the parameter, which yields an
    // empty view, never matches.
    const bool allowed = LoginParameter(line.query) == login;
    status = allowed ? "200 OK" : "401 Unauthorized";
    reply = allowed ? Reply(status, "text/xml", StatusXml(controller, since_start), site.chunked)
                    : Reply(status, "text/html", kRefusedPage, site.chunked);
  } else if (line.path == "/logger/log.csv") {
    const bool allowed = BasicToken(request) == komumikacna::Base64Encode(login);
    status = allowed ? "200 OK" : "401 Unauthorized";
    reply = allowed ? Reply(status, "text/csv", LogCsv(controller, site, since_start), site.chunked)
                    : Reply(status, "text/html", kRefusedPage, site.chunked,
                            "WWW-Authenticate: Basic realm=\"" + controller.hostname + "\"\r\n");
  } else if (line.path == "/" || line.path == "/index.html") {
    status = "200 OK";
    reply = Reply(status, "text/html", HomePage(controller), site.chunked);
  } else {
    status = "404 Not Found";
    reply = Reply(status, "text/plain", "Not found.\r\n", site.chunked);
  }
  // The event names the path without its query, so the login sent to /status.xml stays out of the
  // verbose line.
  return {std::move(reply), std::string(line.method) + " " + std::string(line.path) + " " +
                                std::string(status)};
}

}  // namespace sim
