/*
 * Holds the watched rows in their order of position, applies samples to them and passes those on
 * to the sinks. rows_ owns the rows and by_id_ points into them; as each row is allocated on its
 * own, these pointers stay good when the vector grows or closes a gap. Adding and removing rows
 * must change both together. For a push, MissingPushRows tells which rows to add first, since
 * PushSamples makes samples just for rows already there; these samples then take effect through
 * Add like polled ones.
 */
#include "komumikacna/watch/watch_table.h"

#include <algorithm>
#include <limits>

namespace komumikacna::watch {

namespace {

// Row ids are unique in the process, not per table: a sample meant for a row of one table
// (one window's) never lands on a row of another.
std::uint32_t NextRowId() {
  // The first id is 1, so 0, the id of a row not yet added, names no row of a table. The counter
  // has no lock, hence the single thread.
  static std::uint32_t next = 0;  // the window's thread only
  return ++next;
}

}  // namespace

const WatchRow& WatchTable::Add(const WatchRequest& request, int interval_ms) {
  auto row = std::make_unique<WatchRow>();
  row->id = NextRowId();
  row->name = DefaultName(request);
  row->request = request;
  row->interval_ms = interval_ms;
  row->history = std::make_unique<SampleHistory>(interval_ms);
  // Taken before the move below, which leaves row empty.
  by_id_[row->id] = row.get();
  rows_.push_back(std::move(row));
  return *rows_.back();
}

std::vector<std::pair<std::size_t, std::size_t>> WatchTable::RunsOf(
    const std::vector<std::uint32_t>& ids) const {
  const std::unordered_set<std::uint32_t> wanted(ids.begin(), ids.end());
  const auto in = [&](std::size_t position) { return wanted.count(rows_[position]->id) != 0; };
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  // Walks from the back. With five rows and positions 1, 2 and 4 wanted, it gives [4, 4] and then
  // [1, 2]. After a run, end is set to first + 1 and the loop's own step makes it first, so the
  // search goes on just before the run.
  for (std::size_t end = rows_.size(); end > 0; --end) {
    if (!in(end - 1)) continue;
    std::size_t first = end - 1;
    while (first > 0 && in(first - 1)) --first;
    runs.emplace_back(first, end - 1);
    end = first + 1;
  }
  return runs;
}

void WatchTable::RemoveRun(std::size_t first, std::size_t last) {
  // The ids are read from the rows, so the index entries go before the rows are destroyed. Both
  // ends are included: last must be a valid position and not less than first.
  for (std::size_t i = first; i <= last; ++i) by_id_.erase(rows_[i]->id);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
              rows_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

bool WatchTable::Rename(std::uint32_t id, std::string name) {
  WatchRow* row = FindMutable(id);
  // An empty name is refused as well, so a rename can't leave a row without one.
  if (row == nullptr || name.empty() || name == row->name) return false;
  row->name = std::move(name);
  return true;
}

bool WatchTable::SetPaused(std::uint32_t id, bool paused) {
  WatchRow* row = FindMutable(id);
  if (row == nullptr || row->paused == paused) return false;
  row->paused = paused;
  return true;
}

bool WatchTable::SetUnits(std::uint32_t id, std::string units) {
  WatchRow* row = FindMutable(id);
  if (row == nullptr || row->units == units) return false;
  row->units = std::move(units);
  return true;
}

bool WatchTable::SetScaling(std::uint32_t id, double scale, double offset) {
  WatchRow* row = FindMutable(id);
  // Only the two factors change here. The stored readings stay raw, so going back to the old scale
  // and offset shows the old numbers again.
  if (row == nullptr || (row->scale == scale && row->offset == offset)) return false;
  row->scale = scale;
  row->offset = offset;
  return true;
}

bool WatchTable::SetInterval(std::uint32_t id, int interval_ms) {
  WatchRow* row = FindMutable(id);
  if (row == nullptr || row->interval_ms == interval_ms) return false;
  // The new history is filled while the old one is still there to read from, and replaces it only
  // afterwards. Each time is a run's base plus the sample's offset: base 10000 and offset 500 give
  // 10500.
  auto history = std::make_unique<SampleHistory>(interval_ms);
  row->history->ForEachRunFrom(0, [&](std::int64_t base, const std::uint32_t* offsets,
                                      const double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) history->Append(base + offsets[i], values[i]);
    return true;
  });
  row->history = std::move(history);
  row->interval_ms = interval_ms;
  return true;
}

bool WatchTable::SetWordOrder(std::uint32_t id, WordOrder order) {
  WatchRow* row = FindMutable(id);
  if (row == nullptr || !TakesWordOrder(row->request) || row->request.order == order) {
    return false;
  }
  row->request.order = order;
  // The range was taken from numbers in the old word order and can't be converted from its two
  // ends, so the next reading starts it afresh.
  row->min.reset();
  row->max.reset();
  return true;
}

const WatchRow* WatchTable::Find(std::uint32_t id) const {
  const auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : found->second;
}

// The cast is sound because the rows themselves are not const; it spares a second lookup function.
WatchRow* WatchTable::FindMutable(std::uint32_t id) { return const_cast<WatchRow*>(Find(id)); }

// Searches row by row, since by_id_ holds no positions: they shift whenever a run before them is
// removed.
int WatchTable::PositionOf(std::uint32_t id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->id == id) return static_cast<int>(i);
  }
  return -1;
}

void WatchTable::Add(const Sample& sample) {
  WatchRow* row = FindMutable(sample.row);
  if (row == nullptr || row->paused) return;
  if (sample.status == SampleStatus::Skipped) {
    // A skipped turn has no reading, so the last value, its time and the history stay as they
    // were.
    ++row->skipped;
  } else {
    ++row->samples;
    row->updated_ms = sample.time_ms;
    // NaN stays in place for a failed poll, so the history gets an entry for it too. The range
    // below is updated only by a real value.
    double reading = std::numeric_limits<double>::quiet_NaN();
    if (sample.status == SampleStatus::Value) {
      reading = sample.value;
      row->value = reading;
      row->min = row->min ? std::min(*row->min, reading) : reading;
      row->max = row->max ? std::max(*row->max, reading) : reading;
      row->last_error.clear();
    } else {
      ++row->errors;
      // A failure clears the last value but keeps the range, which still covers the readings
      // before it.
      row->value.reset();
      row->last_error = sample.error;
    }
    row->history->Append(sample.time_ms, reading);
  }
  // Sinks are called once the row is up to date, because they read it here. A sink must not add or
  // remove sinks from within its Add, which would invalidate this loop's iterators.
  for (SampleSink* sink : sinks_) sink->Add(sample);
}

void WatchTable::Flush() {
  for (SampleSink* sink : sinks_) sink->Flush();
}

void WatchTable::AddSink(SampleSink& sink) { sinks_.push_back(&sink); }

void WatchTable::RemoveSink(SampleSink& sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
}

std::unordered_set<std::string> WatchTable::WatchedOn(const WatchRequest& request,
                                                      const std::vector<std::string>& hosts) const {
  // One pass over the rows, whatever the number of hosts.
  std::unordered_set<std::string> watched;
  const std::unordered_set<std::string> wanted(hosts.begin(), hosts.end());
  for (const auto& row : rows_) {
    const WatchRequest& existing = row->request;
    if (wanted.count(existing.host) == 0) continue;
    // A copy with the row's own host makes SameRequest's host test pass, so the remaining fields
    // decide: port, source and credentials.
    WatchRequest same = request;
    same.host = existing.host;
    if (SameRequest(existing, same)) watched.insert(existing.host);
  }
  return watched;
}

void WatchTable::FollowOnAllDevices(const std::string& element) { follow_all_.insert(element); }

bool WatchTable::Watched(const WatchRequest& request) const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [&](const auto& row) { return SameRequest(row->request, request); });
}

std::vector<WatchRequest> WatchTable::MissingPushRows(const std::string& device,
                                                      const PushedNumbers& numbers) const {
  std::vector<WatchRequest> missing;
  for (const auto& [name, value] : numbers) {
    if (follow_all_.count(name) == 0) continue;
    WatchRequest request;
    request.kind = SourceKind::Push;
    request.host = device;
    request.element = name;
    // A push may name an element twice. The first is not in the table yet, so the requests
    // gathered so far are checked too.
    const bool listed = std::any_of(missing.begin(), missing.end(),
                                    [&](const WatchRequest& r) { return SameRequest(r, request); });
    if (!listed && !Watched(request)) missing.push_back(std::move(request));
  }
  return missing;
}

std::vector<Sample> WatchTable::PushSamples(const std::string& device, const PushedNumbers& numbers,
                                            std::int64_t time_ms) const {
  std::vector<Sample> samples;
  for (const auto& row : rows_) {
    if (row->request.kind != SourceKind::Push || row->request.host != device) continue;
    // The search doesn't stop at the first match: an element pushed twice gives two samples with
    // the same time, in the push's order.
    for (const auto& [name, value] : numbers) {
      if (name == row->request.element) {
        samples.push_back({row->id, SampleStatus::Value, time_ms, 0, value, {}});
      }
    }
  }
  return samples;
}

}  // namespace komumikacna::watch
