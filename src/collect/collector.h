// kovraf-collect's run: the Watch's core without a window. The main thread owns the Watch table
// and its sinks (a CSV recording, the Prometheus exporter); the poller, the trap receiver and
// the push server run as workers and hand their results to it through an inbox.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collect/collect_log.h"
#include "collect/collect_options.h"
#include "collect/collector_events.h"
#include "collect/collector_inbox.h"
#include "komumikacna/metrics/metrics_server.h"
#include "komumikacna/metrics/prometheus_exporter.h"
#include "komumikacna/outlets/influx_outlet.h"
#include "komumikacna/outlets/mqtt_outlet.h"
#include "komumikacna/watch/csv_recorder.h"
#include "komumikacna/watch/watch_poller.h"
#include "komumikacna/watch/watch_table.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/worker.h"

namespace collect {

// The list as the command line leaves it: its options override the list's receivers and
// outlets. False, and why in `error`, when a credentials file cannot be used or an option
// names an outlet that neither the command line nor the list gives.
bool ApplyOverrides(komumikacna::watchlist::WatchList& list, const CollectOptions& options,
                    std::string& error);

class Collector {
 public:
  Collector(CollectOptions options, Log& log);
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Starts the outlets, the receivers and the polls of `list`; false and the reason when one
  // cannot start.
  bool Start(const komumikacna::watchlist::WatchList& list, std::string& error);
  // Until SIGTERM or SIGINT, which must be blocked in every thread (BlockSignals, before any
  // thread starts); SIGHUP reloads the list. Then every outlet is flushed. The exit status.
  int Run();
  // Loads the list from its file again and applies it; a list that fails to load leaves the
  // running one untouched. False then.
  bool Reload();

  const komumikacna::watch::WatchTable& Table() const { return table_; }
  // The network outlets', in the order InfluxDB, MQTT (those that run).
  std::vector<komumikacna::outlets::OutletStatus> OutletStatuses() const;

 private:
  std::string State() const;  // the state directory
  void StartOutlets(const komumikacna::watchlist::WatchList& list);
  void ApplyUsers(const komumikacna::watchlist::WatchList& list);
  void ApplyRows(const std::vector<komumikacna::watchlist::ListedRow>& rows);
  void AddRow(const komumikacna::watchlist::ListedRow& listed);
  void TakeInbox();
  void WriteOutlets();
  void Stop();

  CollectOptions options_;
  Log& log_;
  komumikacna::watchlist::WatchList running_;
  komumikacna::watch::WatchTable table_;
  std::shared_ptr<CollectorInbox> inbox_ = std::make_shared<CollectorInbox>();
  std::shared_ptr<komumikacna::watch::WatchCommands> commands_ =
      std::make_shared<komumikacna::watch::WatchCommands>();
  std::unique_ptr<komumikacna::watch::CsvRecorder> csv_;
  bool csv_failing_ = false;  // said once until the file takes lines again
  // Whether a row follows pushed values: without one, a push needs no look through the rows.
  bool push_rows_ = false;
  std::unique_ptr<komumikacna::outlets::InfluxOutlet> influx_;
  std::unique_ptr<komumikacna::outlets::MqttOutlet> mqtt_;
  std::shared_ptr<komumikacna::metrics::PrometheusExporter> exporter_;
  std::unique_ptr<komumikacna::metrics::MetricsServer> metrics_server_;
  std::shared_ptr<CollectorEvents> events_;
  std::vector<std::uint64_t> dropped_said_;  // per outlet, as OutletStatuses orders them
  std::vector<komumikacna::WorkerHandle> workers_;
};

// Blocks SIGHUP, SIGTERM and SIGINT in this thread and the threads it starts later, so they
// arrive only where Run reads them.
void BlockSignals();

}  // namespace collect
