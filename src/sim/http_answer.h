// A controller's web server without sockets: a received request in, the whole reply out.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "sim/controller.h"

namespace sim {

struct HttpSite {
  std::string user;
  std::string password;
  bool chunked = false;
  std::time_t started_at = 0;  // wall-clock time of the first log.csv row
};

// True once the request's head has ended with an empty line.
bool HttpRequestComplete(std::string_view received);

struct HttpAnswer {
  std::string reply;
  std::string event;  // method, target and status, for the verbose line
};

// Serves "/" (a short page), "/status.xml?a=user:password" (refused-login reply when the
// login does not match) and "/logger/log.csv" (Basic authorization); 404 and 405 otherwise.
HttpAnswer AnswerHttp(std::string_view request, const Controller& controller,
                      const HttpSite& site, Clock::duration since_start);

// The log grows by one row per period.
inline constexpr int kLogPeriodS = 5;

}  // namespace sim
