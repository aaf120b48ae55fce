/*
 * Runs the walk as a loop of exchanges in which `last` and `last_text` hold the position: each
 * request asks for what follows the last accepted OID, and each accepted row moves both. A reply's
 * rows reach the sink before the next request goes out, through one vector that is cleared and
 * reused. Breaking out of the loop leads to the closing Get when no row was found, while the early
 * returns skip it.
 */
#include "snmp/snmp_walk.h"

#include <algorithm>
#include <charconv>

#include "snmp/oid_arcs.h"
#include "snmp/snmp_get_set.h"

namespace snmp {
namespace {

constexpr std::int32_t kTooBig = 1;
constexpr std::int32_t kNoSuchName = 2;  // SNMPv1: the end of the MIB

using Arcs = OidArcs;

bool InSubtree(const Arcs& root, const Arcs& oid) {
  return oid.size() > root.size() && std::equal(root.begin(), root.end(), oid.begin());
}

}  // namespace

std::string TypeName(std::int32_t code) {
  for (const ValueTypeChoice& choice : kValueTypes) {
    if (choice.code == code) return choice.name;
  }
  const char* exception = ExceptionName(code);
  return exception != nullptr ? exception : "type " + std::to_string(code);
}

WalkOutcome WalkSubtree(SnmpSession& session, std::string_view root_text, const WalkSink& sink,
                        std::stop_token stop) {
  const Arcs root = ArcsOf(root_text);
  Arcs last = root;
  std::string last_text = TextOf(root);
  std::int32_t repetitions = kWalkRepetitions;
  const bool bulk = session.Version() != kVersion1;
  WalkOutcome outcome;
  SnmpMessage query;
  SnmpMessage reply;
  std::vector<WalkRow> rows;
  // Lets a stop request cut short a wait inside Exchange; the session keeps this token after the
  // walk returns.
  session.SetStop(stop);
  for (;;) {
    if (stop.stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    query.Clear();
    query.PDUType = bulk ? kPduGetBulkRequest : kPduGetNextRequest;
    query.ErrorIndex = bulk ? repetitions : 0;  // a GetBulk's max-repetitions
    query.AddVarbind(last_text, "", kTypeNull);
    const std::string failure = session.Exchange(query, reply);
    // Tested before `failure`, because a stopped exchange also returns a failure text.
    if (stop.stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    if (!failure.empty()) {
      outcome.failure = failure;
      return outcome;
    }
    // The position has not moved, so the same OID is asked for again with 12, 6, 3, then 1
    // repetitions; tooBig at 1 falls through to the error below. The smaller count stays for the
    // rest of the walk.
    if (bulk && reply.ErrorStatus == kTooBig && repetitions > 1) {
      repetitions /= 2;
      continue;
    }
    if (!bulk && reply.ErrorStatus == kNoSuchName) break;
    if (reply.ErrorStatus != 0) {
      outcome.failure = "the agent answers " + ErrorStatusText(reply.ErrorStatus);
      return outcome;
    }
    // Without a varbind the position could not advance and the same request would repeat.
    if (reply.VarbindCount() == 0) {
      outcome.failure = "the agent answers with no object";
      return outcome;
    }
    rows.clear();
    bool ended = false;
    for (int i = 0; i < reply.VarbindCount() && !ended; ++i) {
      const Varbind& varbind = *reply.VarbindAt(i);
      Arcs oid = ArcsOf(varbind.OID);
      if (varbind.ValueType == kTypeEndOfMibView || !InSubtree(root, oid)) {
        ended = true;
      } else if (!std::lexicographical_compare(last.begin(), last.end(), oid.begin(), oid.end())) {
        // A repeated OID ends up here too, since the order must be strict. Arcs are compared, not
        // text, so 1.3.10 rightly follows 1.3.9.
        outcome.failure = "the agent answers " + varbind.OID + " after " + last_text +
                          ": the OID does not increase, walk stopped";
        ended = true;
      } else {
        rows.push_back({varbind.OID, TypeName(varbind.ValueType), varbind.Value, varbind.ValueType});
        last = std::move(oid);
        last_text = varbind.OID;
      }
    }
    // Rows accepted before the end or an ordering failure still count and are delivered.
    outcome.rows += rows.size();
    if (!rows.empty()) sink(rows);
    if (ended) break;
  }
  // A root that names one object has nothing under it: the object itself is read, as
  // net-snmp's walks do.
  if (outcome.rows == 0 && outcome.failure.empty()) {
    query.Clear();
    query.PDUType = kPduGetRequest;
    query.AddVarbind(TextOf(root), "", kTypeNull);
    const std::string failure = session.Exchange(query, reply);
    const Varbind* object =
        failure.empty() && reply.ErrorStatus == 0 ? reply.VarbindAt(0) : nullptr;
    // An exception in place of a value means there is no object to show, so the walk stays empty.
    if (object != nullptr && ExceptionName(object->ValueType) == nullptr) {
      rows.assign(1, {object->OID, TypeName(object->ValueType), object->Value, object->ValueType});
      outcome.rows = 1;
      sink(rows);
    }
  }
  outcome.stopped = stop.stop_requested();
  return outcome;
}

}  // namespace snmp
