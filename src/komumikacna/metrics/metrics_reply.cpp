/*
 * Turns a request header into the complete reply, keeping no state between calls. MetricsReply
 * splits the header into lines, checks the request line, then the path, then the method, and
 * answers the first failure with a plain-text error. Only a request that passes them all has its
 * Accept fields read and the exporter rendered in the format they select.
 */
#include "komumikacna/metrics/metrics_reply.h"

#include <vector>

#include "komumikacna/text_helpers.h"

namespace komumikacna::metrics {
namespace {

constexpr std::string_view kMetricsPath = "/metrics";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The header's lines without their line ends, the empty lines before the request line skipped.
std::vector<std::string_view> HeaderLines(std::string_view header) {
  // The views point into header, so they are valid only as long as its text is.
  std::vector<std::string_view> lines;
  std::size_t at = header.find_first_not_of("\r\n");
  while (at != std::string_view::npos && at < header.size()) {
    const std::size_t lf = header.find('\n', at);
    std::string_view line = header.substr(at, lf == header.npos ? header.npos : lf - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    lines.push_back(line);
    at = lf == header.npos ? lf : lf + 1;
  }
  return lines;
}

// Every Accept field's value, joined as one list.
std::string AcceptOf(const std::vector<std::string_view>& lines) {
  std::string accept;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos ||
        UpperAscii(Trimmed(lines[i].substr(0, colon))) != "ACCEPT") {
      continue;
    }
    if (!accept.empty()) accept += ',';
    accept.append(Trimmed(lines[i].substr(colon + 1)));
  }
  return accept;
}

// extra_field must bring its own CR LF, since the one after it is the empty line that ends the
// header. Content-Length counts the body even when it is left out, as a reply to HEAD needs.
std::string Reply(std::string_view status, std::string_view content_type, std::string_view body,
                  bool with_body = true, std::string_view extra_field = {}) {
  std::string reply = "HTTP/1.1 ";
  reply.append(status).append("\r\nContent-Type: ").append(content_type);
  reply.append("\r\nContent-Length: ").append(std::to_string(body.size()));
  reply.append("\r\nConnection: close\r\n").append(extra_field).append("\r\n");
  if (with_body) reply.append(body);
  return reply;
}

std::string PlainReply(std::string_view status, std::string_view extra_field = {}) {
  return Reply(status, "text/plain; charset=utf-8", std::string(status) + "\n", true, extra_field);
}

}  // namespace

std::string MetricsReply(std::string_view header, const PrometheusExporter& exporter) {
  const std::vector<std::string_view> lines = HeaderLines(header);
  if (lines.empty()) return PlainReply("400 Bad Request");
  // method SP target SP HTTP-version
  const std::string_view request_line = lines.front();
  const std::size_t first_space = request_line.find(' ');
  // Without a first space, npos + 1 wraps to 0 and this search fails too, so the test below
  // rejects the line. In "GET /metrics HTTP/1.1" the spaces are at 3 and 12, so the target is 8
  // bytes from 4.
  const std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == 0 || first_space == std::string_view::npos ||
      second_space == std::string_view::npos ||
      !request_line.substr(second_space + 1).starts_with("HTTP/")) {
    return PlainReply("400 Bad Request");
  }
  const std::string_view method = request_line.substr(0, first_space);
  const std::string_view target =
      request_line.substr(first_space + 1, second_space - first_space - 1);
  // A query is cut off, so "/metrics?x=1" matches. The path is tested before the method: a POST to
  // another path gets 404, not 405.
  if (target.substr(0, target.find('?')) != kMetricsPath) return PlainReply("404 Not Found");
  const bool head = method == "HEAD";
  if (method != "GET" && !head) return PlainReply("405 Method Not Allowed", "Allow: GET, HEAD\r\n");
  const ExpositionFormat format = FormatForAccept(AcceptOf(lines));
  // The exposition is rendered for HEAD as well, because its size goes into Content-Length.
  return Reply("200 OK", ContentType(format), exporter.Render(format), !head);
}

std::string HeaderTooLargeReply() { return PlainReply("431 Request Header Fields Too Large"); }

}  // namespace komumikacna::metrics
