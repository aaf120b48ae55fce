/*
 * Cuts a URL into views without copying or decoding it, so the parts stay valid only as long as
 * the caller's text does. SplitUrl works from left to right: scheme, then the authority with its
 * user, host and port, then path and query. The first broken rule ends it with a message that
 * leaves the URL out. QueryValue then looks up single keys in the query part.
 */
#include "komumikacna/watchlist/outlet_url.h"

#include <charconv>

namespace komumikacna::watchlist {
namespace {

std::string SchemeNames(std::initializer_list<std::string_view> schemes) {
  std::string names;
  for (const std::string_view scheme : schemes) {
    names.append(names.empty() ? "" : " or ").append(scheme).append("://");
  }
  return names;
}

}  // namespace

std::optional<UrlParts> SplitUrl(std::string_view url,
                                 std::initializer_list<std::string_view> schemes,
                                 std::string_view what, std::string& problem) {
  const auto fail = [&](std::string_view why) {
    problem = std::string(what) + " " + std::string(why);
    return std::nullopt;
  };
  UrlParts parts;
  const std::size_t separator = url.find("://");
  if (separator != std::string_view::npos) parts.scheme = url.substr(0, separator);
  bool known = false;
  for (const std::string_view scheme : schemes) known = known || parts.scheme == scheme;
  if (separator == std::string_view::npos || !known) {
    return fail("must start with " + SchemeNames(schemes));
  }
  std::string_view rest = url.substr(separator + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority.size());
  // The last @ ends the user, so "a@b@host" gives user "a@b" and host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.user = authority.substr(0, at);
    if (parts.user.find(':') != std::string_view::npos) {
      return fail(
          "holds a password, which would be kept in the clear: give it as \"password\" or "
          "\"password_file\"");
    }
    if (parts.user.empty()) return fail("has an empty user before @");
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  bool has_port = false;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:8086"
  // gives host "::1" and port "8086". Without them the first colon ends the host, so a bare "::1"
  // names no host.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("has an IPv6 address without its ]");
    parts.host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return fail("has something after its ]");
    has_port = !after.empty();
    if (has_port) port = after.substr(1);
  } else {
    const std::size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    has_port = colon != std::string_view::npos;
    if (has_port) port = authority.substr(colon + 1);
  }
  if (parts.host.empty()) return fail("names no host");
  if (has_port) {
    int number = 0;
    // Parsing must use up the whole text: "80x" stops early, "99999999999" overflows the int, and
    // "host:" leaves nothing to parse, so all three are refused.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 ||
        number > 65535) {
      return fail("has a port that is not a whole number from 1 to 65535");
    }
    parts.port = number;
  }
  // The fragment goes first, so a "?" inside it does not start a query: "/a?x=1#y?z" gives path
  // "/a" and query "x=1".
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');
  parts.path = rest.substr(0, question);
  if (question != std::string_view::npos) parts.query = rest.substr(question + 1);
  return parts;
}

std::optional<std::string_view> QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    // The first match wins. A key without "=" yields an empty value, which differs from the
    // nothing returned for an absent key.
    if (pair.substr(0, equals) == key) {
      return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace komumikacna::watchlist
