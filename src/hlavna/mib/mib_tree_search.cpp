/*
 * Builds the result in two passes: the database's own completion supplies the names starting with
 * the text, then a scan over the nodes adds those holding it further in. The scan is skipped when
 * the first pass already fills the limit.
 */
#include "hlavna/mib/mib_tree_search.h"

#include <algorithm>
#include <string>

namespace {

// Folds ASCII letters only and does not depend on the locale.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded here; the caller must pass `folded_part` already in lower case.
bool ContainsFolded(std::string_view text, std::string_view folded_part) {
  const auto found = std::search(text.begin(), text.end(), folded_part.begin(), folded_part.end(),
                                 [](char a, char b) { return Folded(a) == b; });
  return found != text.end();
}

}  // namespace

std::vector<snmp::mib::NodeId> FindNodes(const snmp::mib::Database& database, std::string_view text,
                                         std::size_t limit) {
  if (text.empty() || limit == 0) return {};
  std::vector<snmp::mib::NodeId> found = database.Complete(text, limit);
  if (found.size() >= limit) return found;
  std::string folded(text);
  for (char& c : folded) c = Folded(c);
  // The names that hold the text further in; those starting with it are in `found` already.
  std::vector<snmp::mib::NodeId> inner;
  const auto nodes = database.Nodes();
  for (snmp::mib::NodeId id = 1; id < nodes.size(); ++id) {
    const std::string_view name = nodes[id].name;
    if (name.size() <= folded.size()) continue;  // too short to hold it further in
    // Both pieces have the same length, so this is an equality test. For "descr", "sysDescr"
    // passes it because "sysDe" differs, and is then found in "ysDescr".
    if (ContainsFolded(name.substr(0, folded.size()), folded)) continue;  // a prefix match
    if (ContainsFolded(name.substr(1), folded)) inner.push_back(id);
  }
  // All inner matches are collected and sorted before the limit cuts them, so the ones kept are
  // the alphabetically first. Equal names fall back to id order to keep the result stable.
  std::sort(inner.begin(), inner.end(), [&nodes](snmp::mib::NodeId a, snmp::mib::NodeId b) {
    return nodes[a].name != nodes[b].name ? nodes[a].name < nodes[b].name : a < b;
  });
  for (const snmp::mib::NodeId id : inner) {
    if (found.size() >= limit) break;
    found.push_back(id);
  }
  return found;
}
