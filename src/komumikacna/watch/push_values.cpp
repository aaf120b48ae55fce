/*
 * Scans a push body in one pass for pairs of name and value text, as JSON or as XML, and hands
 * each pair to a callback. PushNumbers keeps the pairs whose text ParseNumber accepts, and
 * PushDeviceId keeps the ID. The scan works on views into the body, so whatever outlives the call
 * is copied into strings by the callbacks.
 */
#include "komumikacna/watch/push_values.h"

#include "komumikacna/watch/value_decoding.h"

namespace komumikacna::watch {
namespace {

// Calls take(name, value text) for every leaf element or member of the body.
template <class Take>
void ForEachField(std::string_view body, Take take) {
  // A body with a brace and no angle bracket is read as JSON; one that has both is read as XML.
  const bool json = body.find('{') != std::string_view::npos &&
                    body.find('<') == std::string_view::npos;
  std::size_t at = 0;
  if (json) {
    while ((at = body.find('"', at)) != std::string_view::npos) {
      const std::size_t name_end = body.find('"', at + 1);
      if (name_end == std::string_view::npos) return;
      const std::string_view name = body.substr(at + 1, name_end - at - 1);
      std::size_t colon = name_end + 1;
      while (colon < body.size() && (body[colon] == ' ' || body[colon] == '\t')) ++colon;
      // A quoted string with no colon after it is not a name, so the search resumes behind its
      // closing quote.
      if (colon >= body.size() || body[colon] != ':') {
        at = name_end + 1;
        continue;
      }
      std::size_t value_start = colon + 1;
      while (value_start < body.size() && (body[value_start] == ' ' || body[value_start] == '\t'))
        ++value_start;
      std::size_t value_end;
      std::string_view value;
      if (value_start < body.size() && body[value_start] == '"') {
        value_end = body.find('"', value_start + 1);
        if (value_end == std::string_view::npos) return;
        value = body.substr(value_start + 1, value_end - value_start - 1);
        // Step over the closing quote, or the next search would take it for the start of a name.
        ++value_end;
      } else {
        value_end = body.find_first_of(",}\r\n", value_start);
        if (value_end == std::string_view::npos) value_end = body.size();
        value = body.substr(value_start, value_end - value_start);
      }
      take(name, value);
      at = value_end;
    }
    return;
  }
  while ((at = body.find('<', at)) != std::string_view::npos) {
    const std::size_t name_end = body.find('>', at);
    if (name_end == std::string_view::npos) return;
    const std::string_view name = body.substr(at + 1, name_end - at - 1);
    at = name_end + 1;
    // Closing tags, declarations, comments and tags with attributes give no value of their own;
    // the scan goes on right behind them.
    if (name.empty() || name.front() == '/' || name.front() == '?' || name.front() == '!' ||
        name.find(' ') != std::string_view::npos) {
      continue;
    }
    const std::size_t close = body.find('<', at);
    if (close == std::string_view::npos) return;
    const std::string closing = "</" + std::string(name) + ">";
    // In <a><b>5</b></a> the tag after <a> is <b>, so a is passed over and the scan, still just
    // behind <a>, finds b with 5.
    if (body.compare(close, closing.size(), closing) != 0) continue;  // not a leaf
    take(name, body.substr(at, close - at));
    at = close + closing.size();
  }
}

}  // namespace

std::vector<std::pair<std::string, double>> PushNumbers(std::string_view body) {
  std::vector<std::pair<std::string, double>> numbers;
  ForEachField(body, [&numbers](std::string_view name, std::string_view value) {
    if (const auto number = ParseNumber(value)) numbers.emplace_back(std::string(name), *number);
  });
  return numbers;
}

std::string PushDeviceId(std::string_view body) {
  std::string id;
  ForEachField(body, [&id](std::string_view name, std::string_view value) {
    // Matches ID in any letter case. The first non-empty one wins, so an empty element does not
    // hide a later one.
    if (id.empty() && name.size() == 2 && (name[0] == 'I' || name[0] == 'i') &&
        (name[1] == 'D' || name[1] == 'd')) {
      id = std::string(value);
    }
  });
  return id;
}

}  // namespace komumikacna::watch
