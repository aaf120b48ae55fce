// libFuzzer target: what a scraper's bytes become at the metrics endpoint. The connection
// reads a request header (framed by ScanRequest, at most kMaxRequestHeader bytes) and answers
// it with MetricsReply; here the bytes arrive in pieces as they may off a socket. The reply is
// the same however they arrive, is a whole HTTP response that closes the connection, carries
// the exposition only for GET or HEAD of /metrics, and a HEAD's is a GET's without its body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/events/event_sink.h"
#include "komumikacna/http/request_framing.h"
#include "komumikacna/metrics/metrics_reply.h"
#include "komumikacna/metrics/prometheus_exporter.h"
#include "komumikacna/watch/watch_table.h"

namespace {

using komumikacna::RequestFraming;
using komumikacna::metrics::ExpositionFormat;
using komumikacna::metrics::kMaxRequestHeader;
using komumikacna::metrics::MetricsReply;
using komumikacna::metrics::PrometheusExporter;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// An exporter with a trap and a push counted, so that an exposition has samples.
const PrometheusExporter& Exporter() {
  static const komumikacna::watch::WatchTable table;
  static const PrometheusExporter* exporter = [] {
    auto* made = new PrometheusExporter(table);
    const snmp::Varbind varbinds[] = {
        {"1.3.6.1.2.1.1.3.0", "12345", snmp::kTypeTimeTicks},
        {"1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.38783.3.0.1", snmp::kTypeOid}};
    komumikacna::TrapRecord trap;
    trap.agent = "127.0.0.2";
    trap.version = snmp::kVersion2c;
    trap.varbinds = varbinds;
    made->Add(trap);
    made->Add(komumikacna::PushRecord{"127.0.0.3", "02:6B:76:00:00:01", "k", "<a>1</a>"});
    return made;
  }();
  return *exporter;
}

// The reply as the connection makes it from `request` arriving `piece` bytes at a time;
// nothing while the header has not ended and the limit is not reached.
std::optional<std::string> Served(std::string_view request, std::size_t piece) {
  std::string received;
  RequestFraming framing;
  std::size_t taken = 0;
  while (taken < request.size()) {
    const std::size_t room = kMaxRequestHeader - received.size();
    const std::size_t got = std::min({piece, room, request.size() - taken});
    received.append(request.substr(taken, got));
    taken += got;
    framing = komumikacna::ScanRequest(received, framing);
    if (framing.kind != RequestFraming::Kind::Unknown) {
      return MetricsReply(std::string_view(received).substr(0, framing.body_start), Exporter());
    }
    if (received.size() >= kMaxRequestHeader) return komumikacna::metrics::HeaderTooLargeReply();
  }
  return std::nullopt;
}

struct Parsed {
  int status = 0;
  std::string_view head;  // up to and with the empty line
  std::string_view body;
  std::string_view content_type;
  std::size_t content_length = 0;
};

// A reply split into its parts; it must be one that this endpoint may send.
Parsed Parse(std::string_view reply) {
  Parsed parsed;
  Check(reply.starts_with("HTTP/1.1 ") && reply.size() > 12);
  parsed.status = std::stoi(std::string(reply.substr(9, 3)));
  const std::size_t end = reply.find("\r\n\r\n");
  Check(end != std::string_view::npos);
  parsed.head = reply.substr(0, end + 4);
  parsed.body = reply.substr(end + 4);
  Check(parsed.head.find("\r\nConnection: close\r\n") != std::string_view::npos);
  const std::string_view type_field = "\r\nContent-Type: ";
  const std::size_t type_at = parsed.head.find(type_field);
  Check(type_at != std::string_view::npos);
  const std::size_t type_start = type_at + type_field.size();
  parsed.content_type =
      parsed.head.substr(type_start, parsed.head.find("\r\n", type_start) - type_start);
  const std::string_view length_field = "\r\nContent-Length: ";
  const std::size_t length_at = parsed.head.find(length_field);
  Check(length_at != std::string_view::npos);
  parsed.content_length =
      std::stoul(std::string(parsed.head.substr(length_at + length_field.size(), 20)));
  return parsed;
}

// The request line, as the reply reads it: the first line that is not empty.
std::string_view RequestLine(std::string_view header) {
  const std::size_t start = header.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return {};
  std::string_view line = header.substr(start, header.find('\n', start) - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool AsksForMetrics(std::string_view line, std::string_view method) {
  const std::string target = std::string(method) + " /metrics";
  return line.starts_with(target) && line.size() > target.size() &&
         (line[target.size()] == ' ' || line[target.size()] == '?');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> reply = Served(request, 1 + size % 61);
  Check(reply == Served(request, kMaxRequestHeader));
  if (!reply) {
    Check(size < kMaxRequestHeader);
    return 0;
  }

  const Parsed parsed = Parse(*reply);
  const std::string_view line = RequestLine(request);
  const bool head = line.starts_with("HEAD ");
  switch (parsed.status) {
    case 200: {
      Check(AsksForMetrics(line, "GET") || AsksForMetrics(line, "HEAD"));
      const bool open_metrics =
          parsed.content_type == komumikacna::metrics::ContentType(ExpositionFormat::OpenMetrics);
      Check(open_metrics ||
            parsed.content_type == komumikacna::metrics::ContentType(ExpositionFormat::Text004));
      const std::string exposition = Exporter().Render(open_metrics ? ExpositionFormat::OpenMetrics
                                                                    : ExpositionFormat::Text004);
      Check(parsed.content_length == exposition.size());
      Check(parsed.body == (head ? std::string() : exposition));
      break;
    }
    case 405:
      Check(parsed.head.find("\r\nAllow: GET, HEAD\r\n") != std::string_view::npos);
      [[fallthrough]];
    case 400:
    case 404:
    case 431:
      Check(parsed.content_length == parsed.body.size() && !parsed.body.empty());
      Check(parsed.status != 431 || size >= kMaxRequestHeader);
      break;
    default:
      Check(false);
  }

  // A HEAD is answered as the GET of the same header would be, less the body.
  if (head && parsed.status != 431) {
    const auto line_at = static_cast<std::size_t>(line.data() - request.data());
    std::string as_get(request.substr(0, std::min(request.size(), kMaxRequestHeader)));
    as_get.replace(line_at, 4, "GET");
    const RequestFraming framing = komumikacna::ScanRequest(as_get);
    const std::size_t header_end =
        framing.kind == RequestFraming::Kind::Unknown ? as_get.size() : framing.body_start;
    const std::string get_reply =
        MetricsReply(std::string_view(as_get).substr(0, header_end), Exporter());
    const Parsed get = Parse(get_reply);
    Check(get.status == parsed.status && get.head == parsed.head);
    Check(parsed.status != 200 || parsed.body.empty());
  }
  return 0;
}
