// The metrics endpoint's answer to one HTTP request, from the request's header alone: GET or
// HEAD of /metrics is the exposition in the format its Accept header asks for; another path
// is 404, another method 405, a request line that is none 400. Every reply closes the
// connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "komumikacna/metrics/prometheus_exporter.h"

namespace komumikacna::metrics {

// A request header is read up to this size; a longer one is answered 431.
inline constexpr std::size_t kMaxRequestHeader = 8192;

// `header`: the request up to and with its empty line.
std::string MetricsReply(std::string_view header, const PrometheusExporter& exporter);
std::string HeaderTooLargeReply();

}  // namespace komumikacna::metrics
