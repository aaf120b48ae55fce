// The Watch's rows and their rules: what a sample does to its row, what a new scale, interval
// or word order does to its readings, and which rows a push's values reach. Samples come in as
// to a sink; each one applied to a row is passed on to the table's sinks (the window's model, a
// recording), which read the row here. The window's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "komumikacna/watch/sample_sink.h"
#include "komumikacna/watch/watch_row.h"

namespace komumikacna::watch {

// A push's numbers by element name, as PushNumbers gives them.
using PushedNumbers = std::vector<std::pair<std::string, double>>;

class WatchTable : public SampleSink {
 public:
  // A row named by its source, its history room for 24 h at `interval_ms`.
  const WatchRow& Add(const WatchRequest& request, int interval_ms);
  // The positions of these ids' rows in runs of neighbours [first, last], the last run first:
  // removed in this order, the positions still to come stay where they are.
  std::vector<std::pair<std::size_t, std::size_t>> RunsOf(
      const std::vector<std::uint32_t>& ids) const;
  void RemoveRun(std::size_t first, std::size_t last);

  // Each is false when it changes nothing (no such row, or the row has it already).
  bool Rename(std::uint32_t id, std::string name);
  bool SetPaused(std::uint32_t id, bool paused);
  bool SetUnits(std::uint32_t id, std::string units);
  // The row's history, range and value are shown in the new units from now on.
  bool SetScaling(std::uint32_t id, double scale, double offset);
  // A row polled at another interval keeps its history, now room for 24 h at the new one (the
  // oldest samples dropped when that holds fewer).
  bool SetInterval(std::uint32_t id, int interval_ms);
  // A new word order makes other numbers of the same registers: the range starts again. False
  // too for a row that takes no word order.
  bool SetWordOrder(std::uint32_t id, WordOrder order);

  std::size_t Count() const { return rows_.size(); }
  const WatchRow& At(std::size_t position) const { return *rows_[position]; }
  const WatchRow* Find(std::uint32_t id) const;
  int PositionOf(std::uint32_t id) const;

  // A sample of a row: its reading kept, a skipped turn only counted; nothing when the row is
  // gone or paused. What is applied goes on to the sinks.
  void Add(const Sample& sample) override;
  // The sinks pass on what they were given.
  void Flush() override;
  // A sink stays until removed; it must outlive the table or be removed first.
  void AddSink(SampleSink& sink);
  void RemoveSink(SampleSink& sink);

  // The hosts among `hosts` on which `request` is watched already.
  std::unordered_set<std::string> WatchedOn(const WatchRequest& request,
                                            const std::vector<std::string>& hosts) const;
  // Every device that pushes `element` gets a row for it.
  void FollowOnAllDevices(const std::string& element);
  // The rows a push of `device` calls for that are not there yet.
  std::vector<WatchRequest> MissingPushRows(const std::string& device,
                                            const PushedNumbers& numbers) const;
  // A sample at `time_ms` for each row that follows one of the numbers `device` pushed.
  std::vector<Sample> PushSamples(const std::string& device, const PushedNumbers& numbers,
                                  std::int64_t time_ms) const;

 private:
  WatchRow* FindMutable(std::uint32_t id);
  bool Watched(const WatchRequest& request) const;

  std::vector<std::unique_ptr<WatchRow>> rows_;
  std::unordered_map<std::uint32_t, WatchRow*> by_id_;
  std::vector<SampleSink*> sinks_;
  std::set<std::string> follow_all_;
};

}  // namespace komumikacna::watch
