// The URLs a watch list gives its network outlets, split and checked before anything connects.
// A URL is kept in the list as it was written; a password never stands in one, since a URL is
// shown and logged.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace komumikacna::watchlist {

// scheme://[user@]host[:port][path][?query][#fragment]
struct UrlParts {
  std::string_view scheme;  // before "://"
  std::string_view user;    // empty: none
  std::string_view host;    // an IPv6 address without its brackets
  std::optional<int> port;  // nothing: the scheme's own
  std::string_view path;    // from the "/" after the host on, empty when there is none
  std::string_view query;   // after "?", without the fragment
};

// The parts of `url`, or nothing and why in `problem`, which begins with `what` (the URL's
// name in messages: "\"url\"") and never repeats the URL: its scheme is not one of `schemes`,
// it holds a password, or its host or port is missing or wrong.
std::optional<UrlParts> SplitUrl(std::string_view url,
                                 std::initializer_list<std::string_view> schemes,
                                 std::string_view what, std::string& problem);

// The value of `key` in a query of KEY=VALUE pairs joined by "&"; nothing when it is absent.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view key);

}  // namespace komumikacna::watchlist
