/*
 * Runs a watch list from start to stop. Start applies the command line to the list, attaches the
 * outlets to the table as sinks and then starts the workers, so results find their sinks in place.
 * Workers leave samples and pushes in the inbox; the loop in Run wakes for them, for a signal or
 * after a timeout, moves them into the table and has the outlets write. A reload goes through the
 * same row and user steps as the start. Stop ends the workers first, takes what they left and then
 * closes the outlets.
 */
#include "collect/collector.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "komumikacna/http/push_server.h"
#include "komumikacna/settings.h"
#include "komumikacna/traps/trap_receiver.h"
#include "komumikacna/watch/poll_clock.h"
#include "komumikacna/watch/push_values.h"
#include "komumikacna/watchlist/outlet_options.h"
#include "komumikacna/watchlist/secrets_file.h"
#include "komumikacna/workers/ui_channel.h"
#include "snmp/local_engine.h"
#include "snmp/usm_users.h"

namespace collect {
namespace {

using komumikacna::watch::WatchRow;
using komumikacna::watchlist::ListedRow;
using komumikacna::watchlist::WatchList;

// How often what the outlets hold goes out, and how long workers get to end at a stop: the
// whole stop stays within 2 s.
constexpr int kWriteMs = 500;
constexpr std::chrono::milliseconds kStopWait{1500};

// One set for both BlockSignals and Run's signalfd. A signal read there but not blocked would
// still take its default action and end the process.
sigset_t HandledSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// The name a row is shown by: the list's, or its source's.
std::string RowName(const ListedRow& listed) {
  return listed.name.empty() ? komumikacna::watch::DefaultName(listed.request) : listed.name;
}

// A path a list names, relative to the list's folder unless absolute.
std::string Beside(const std::string& list, const std::string& named) {
  if (named.empty() || named.front() == '/') return named;
  // With the list "/etc/k/site.json", "ca.pem" becomes "/etc/k/ca.pem". A list given without a
  // folder leaves the name as it is, relative to the working directory. An empty name stays empty,
  // so a setting left out does not turn into the folder's path.
  const std::size_t slash = list.rfind('/');
  return slash == std::string::npos ? named : list.substr(0, slash + 1) + named;
}

// The same for every run of one list on one host, so that the broker keeps the session.
std::string ClientId(const std::string& list) {
  char host[256] = {};
  // One byte less than the zeroed buffer, so the name ends in a zero even when gethostname cuts it
  // short.
  gethostname(host, sizeof host - 1);
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole name is kept.
  // "/etc/k/site.a.json" gives "site.a"; the `dot > 0` test keeps a name such as ".site" from
  // becoming empty.
  std::string name = list.substr(list.rfind('/') + 1);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return "kovraf-collect-" + std::string(host) + "-" + name;
}

bool MakeDirectory(const std::string& path) {
  std::string prefix;
  // Makes each level in turn: "/var/lib/k" tries "/var", "/var/lib" and "/var/lib/k". The search
  // starts one past the last slash, which also skips the leading one; at npos substr yields the
  // full path and the loop ends after it. A level that exists counts as made.
  for (std::size_t at = 0; at != std::string::npos;) {
    at = path.find('/', at + 1);
    prefix = path.substr(0, at);
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

void BlockSignals() {
  const sigset_t signals = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Without this, a write to a closed pipe or socket would end the process; now it fails with
  // EPIPE, which Log::Write takes as a lost line.
  signal(SIGPIPE, SIG_IGN);
}

// Changes the list in place and may leave it half changed when it returns false, so Reload hands
// in a list that is not yet running.
bool ApplyOverrides(WatchList& list, const CollectOptions& options, std::string& error) {
  if (options.metrics) list.outlets.metrics = *options.metrics;
  if (options.csv) list.outlets.csv = *options.csv;
  if (options.trap_port) list.receivers.trap_port = options.trap_port;
  if (options.push_port) list.receivers.push_port = options.push_port;
  if (options.spool) list.outlets.spool = *options.spool;
  const auto secret = [&error](const std::string& path, std::string& into) {
    const auto text = komumikacna::watchlist::ReadSecretsFile(path, error);
    if (text) into = *text;
    return text.has_value();
  };
  auto& influx = list.outlets.influx;
  if (options.influx_url) {
    // Made just when the list has none: a new URL then replaces the list's URL and leaves the
    // outlet's other settings alone. This comes before the credentials, so that --influx alone is
    // enough for them.
    if (!influx) influx.emplace();
    influx->url = *options.influx_url;
  }
  if ((options.influx_token_file || options.influx_user || options.influx_password_file) &&
      !influx) {
    error = "the InfluxDB credentials need --influx or an InfluxDB outlet in the list";
    return false;
  }
  if (options.influx_user) influx->user = *options.influx_user;
  if (options.influx_token_file && !secret(*options.influx_token_file, influx->token)) return false;
  if (options.influx_password_file && !secret(*options.influx_password_file, influx->password)) {
    return false;
  }
  auto& mqtt = list.outlets.mqtt;
  if (!options.mqtt_urls.empty()) {
    if (!mqtt) mqtt.emplace();
    // Replaces the list's brokers as a whole; the two sets are not joined.
    mqtt->urls = options.mqtt_urls;
  }
  if (options.mqtt_prefix) {
    if (!mqtt) {
      error = "--mqtt-prefix needs --mqtt or an MQTT outlet in the list";
      return false;
    }
    mqtt->prefix = *options.mqtt_prefix;
  }
  return true;
}

Collector::Collector(CollectOptions options, Log& log) : options_(std::move(options)), log_(log) {}

// Covers a collector that was started but never run; after Run the workers are gone and Stop
// returns at once.
Collector::~Collector() { Stop(); }

// Every return of false comes before the first StartWorker, so a failed start leaves no worker
// behind. Keep new steps that can fail above that point.
bool Collector::Start(const WatchList& given, std::string& error) {
  running_ = given;
  if (!ApplyOverrides(running_, options_, error)) return false;
  const WatchList& list = running_;
  if (!list.outlets.csv.empty()) {
    csv_ = std::make_unique<komumikacna::watch::CsvRecorder>(table_);
    if (!csv_->Open(list.outlets.csv)) {
      error = "cannot record to " + list.outlets.csv + ": " + csv_->Error();
      return false;
    }
    table_.AddSink(*csv_);
  }
  // Made even when no metrics are served: the events, ApplyRows and WriteOutlets use it without a
  // null check.
  exporter_ = std::make_shared<komumikacna::metrics::PrometheusExporter>(table_);
  table_.AddSink(*exporter_);
  StartOutlets(list);
  if (!list.outlets.metrics.empty()) {
    metrics_server_ = std::make_unique<komumikacna::metrics::MetricsServer>(exporter_);
    if (!metrics_server_->Start(list.outlets.metrics, error)) return false;
    log_.Write(LogLevel::Info, "serving metrics at http://" + list.outlets.metrics + "/metrics");
  }
  // Plain pointers that own nothing: the outlets must outlive the workers' use of `events_`, which
  // is why Stop ends the workers before it resets them.
  std::vector<komumikacna::EventSink*> event_outlets{exporter_.get()};
  if (influx_) event_outlets.push_back(influx_.get());
  if (mqtt_) event_outlets.push_back(mqtt_.get());
  events_ = std::make_shared<CollectorEvents>(log_, *inbox_, std::move(event_outlets));

  // Before any worker starts, so that the SNMPv3 users are in place for the first trap or poll.
  ApplyUsers(list);
  if (list.receivers.trap_port) {
    // Informs are answered as the collector's own engine, the same one across restarts.
    if (!MakeDirectory(State())) {
      error = "cannot make the state directory " + State() + ": " + std::strerror(errno);
      return false;
    }
    std::shared_ptr<snmp::LocalEngine> engine =
        snmp::LocalEngine::LoadOrCreate(State() + "/snmp-engine", error);
    if (!engine) return false;
    // These process-wide settings are written before the worker starts, so its thread finds them
    // set.
    komumikacna::AnswerInforms = true;
    komumikacna::TrapPortText.Set(std::to_string(*list.receivers.trap_port));
    workers_.push_back(komumikacna::StartWorker<komumikacna::TTrapTH>(events_, engine));
  }
  if (list.receivers.push_port) {
    komumikacna::ServerPort = *list.receivers.push_port;
    workers_.push_back(komumikacna::StartWorker<komumikacna::TPostServerTH>(events_));
  }
  // The table is still empty here, so every row goes through AddRow, and the poll commands are
  // waiting when the poller starts.
  ApplyRows(list.rows);
  workers_.push_back(
      komumikacna::StartWorker<komumikacna::watch::TWatchPollerTH>(
          commands_, inbox_,
          // A fleet keeps a connection per device, as far as the descriptor limit allows.
          komumikacna::watch::PollerOptions{komumikacna::watch::FleetMaxOverall()}));
  log_.Write(LogLevel::Info, "watching " + std::to_string(table_.Count()) + " rows from " +
                                 options_.list);
  return true;
}

std::string Collector::State() const {
  return options_.state_dir.empty() ? StateDirectory() : options_.state_dir;
}

// Each network outlet delivers from a spool folder of its own, under the list's spool folder
// (beside the list when relative) or the state directory.
void Collector::StartOutlets(const WatchList& list) {
  const std::string spool = list.outlets.spool.empty() ? State() + "/spool"
                                                       : Beside(options_.list, list.outlets.spool);
  const auto outlet_log = [this](std::string_view level, std::string_view text) {
    // A level name that LevelFromName does not know is logged as info, so the text is not lost.
    log_.Write(LevelFromName(level).value_or(LogLevel::Info), text);
  };
  if (list.outlets.influx) {
    // A copy, so the resolved path stays out of `running_`. Reload compares `running_.outlets`
    // with the list as loaded, and "ca.pem" against "/etc/k/ca.pem" would look like a change.
    komumikacna::watchlist::InfluxOutletSpec spec = *list.outlets.influx;
    spec.ca_file = Beside(options_.list, spec.ca_file);
    influx_ = std::make_unique<komumikacna::outlets::InfluxOutlet>(
        table_, komumikacna::watchlist::InfluxOptionsOf(spec, spool), outlet_log);
    table_.AddSink(*influx_);
    log_.Write(LogLevel::Info, "writing to InfluxDB at " +
                                   komumikacna::outlets::UrlForLog(spec.url));
  }
  if (list.outlets.mqtt) {
    komumikacna::watchlist::MqttOutletSpec spec = *list.outlets.mqtt;
    spec.ca_file = Beside(options_.list, spec.ca_file);
    const komumikacna::outlets::MqttOptions options =
        komumikacna::watchlist::MqttOptionsOf(spec, spool, ClientId(options_.list));
    mqtt_ = std::make_unique<komumikacna::outlets::MqttOutlet>(table_, options, outlet_log);
    table_.AddSink(*mqtt_);
    log_.Write(LogLevel::Info, "publishing to MQTT as " + options.client_id);
  }
  // A spool problem is a warning here, not a reason to fail the start.
  for (const auto& status : OutletStatuses()) {
    if (!status.spool_problem.empty()) log_.Write(LogLevel::Warning, status.spool_problem);
  }
}

std::vector<komumikacna::outlets::OutletStatus> Collector::OutletStatuses() const {
  std::vector<komumikacna::outlets::OutletStatus> statuses;
  if (influx_) statuses.push_back(influx_->Status());
  if (mqtt_) statuses.push_back(mqtt_->Status());
  return statuses;
}

void Collector::ApplyUsers(const WatchList& list) {
  std::vector<snmp::UsmUser> users;
  for (const auto& listed : list.users) {
    // Users whose passwords are not in reach are left out. The set is built from nothing each
    // time, so a reload also drops users that the list no longer names.
    if (listed.passwords_in_reach) users.push_back(listed.user);
  }
  snmp::SnmpV3Users().Set(std::move(users));
  for (const std::string& warning : komumikacna::watchlist::ListWarnings(list)) {
    log_.Write(LogLevel::Warning, warning);
  }
}

void Collector::AddRow(const ListedRow& listed) {
  const WatchRow& row = table_.Add(listed.request, listed.interval_ms);
  if (!listed.name.empty()) table_.Rename(row.id, listed.name);
  table_.SetScaling(row.id, listed.scale, listed.offset);
  // Push rows are not given to the poller; their values arrive through TakeInbox.
  if (row.request.kind != komumikacna::watch::SourceKind::Push) {
    commands_->Add(row.id, row.request, row.interval_ms);
  }
}

// Rows that stay (the same name and request) keep their schedule and history; a new interval
// or scale applies to them in place.
void Collector::ApplyRows(const std::vector<ListedRow>& rows) {
  // Marks list rows that already have their table row, so duplicates pair one to one: with two
  // equal rows in the list and one in the table, the first keeps it and the second is added.
  std::vector<bool> placed(rows.size(), false);
  std::vector<std::uint32_t> gone;
  for (std::size_t position = 0; position < table_.Count(); ++position) {
    const WatchRow& row = table_.At(position);
    bool stays = false;
    for (std::size_t i = 0; i < rows.size() && !stays; ++i) {
      if (placed[i] || RowName(rows[i]) != row.name ||
          !komumikacna::watch::SameRequest(rows[i].request, row.request)) {
        continue;
      }
      placed[i] = stays = true;
      if (table_.SetInterval(row.id, rows[i].interval_ms)) {
        commands_->Add(row.id, row.request, rows[i].interval_ms);
      }
      table_.SetScaling(row.id, rows[i].scale, rows[i].offset);
    }
    // Collected and removed after the loop, since removing here would shift the positions still to
    // be visited.
    if (!stays) gone.push_back(row.id);
  }
  for (const auto& [first, last] : table_.RunsOf(gone)) table_.RemoveRun(first, last);
  for (const std::uint32_t id : gone) {
    commands_->Remove(id);
    exporter_->Forget(id);
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!placed[i]) AddRow(rows[i]);
  }
  // Worked out from the whole new list, so a reload that drops the last push row turns the look
  // through pushes off again.
  push_rows_ = std::any_of(rows.begin(), rows.end(), [](const ListedRow& listed) {
    return listed.request.kind == komumikacna::watch::SourceKind::Push;
  });
}

bool Collector::Reload() {
  komumikacna::watchlist::LoadResult loaded = komumikacna::watchlist::LoadWatchList(options_.list);
  if (!loaded.list) {
    log_.Write(LogLevel::Error, "reload: " + loaded.error + " (the running list stays)");
    return false;
  }
  WatchList list = std::move(*loaded.list);
  std::string error;
  // Works on the local list, and nothing running is touched until this has passed. The overrides
  // go on again because the file knows nothing of the command line.
  if (!ApplyOverrides(list, options_, error)) {
    log_.Write(LogLevel::Error, "reload: " + error + " (the running list stays)");
    return false;
  }
  // Both sides carry the same overrides, so an option that differs from the file does not count as
  // a change by itself.
  if (list.receivers != running_.receivers || list.outlets != running_.outlets) {
    log_.Write(LogLevel::Warning,
               "reload: the receivers and outlets change only when the collector starts again");
  }
  ApplyUsers(list);
  ApplyRows(list.rows);
  // Just what was applied is taken over. `running_` keeps the receivers and outlets in use, so the
  // warning comes again at each reload while the file differs from them.
  running_.rows = list.rows;
  running_.users = list.users;
  log_.Write(LogLevel::Info, "reloaded " + options_.list + ": watching " +
                                 std::to_string(table_.Count()) + " rows");
  return true;
}

void Collector::TakeInbox() {
  CollectorInbox::Taken taken = inbox_->Take();
  if (!taken.samples.empty()) komumikacna::watch::AddBatch(table_, taken.samples);
  // The pushes are already out of the inbox and go away with `taken`, so they do not pile up when
  // no row wants them.
  if (!push_rows_) return;  // no row follows pushed values
  for (const ReceivedPush& push : taken.pushes) {
    const std::string device = komumikacna::watch::PushDeviceId(push.body);
    // A body without a device id cannot be matched to a row.
    if (device.empty()) continue;
    const auto samples = table_.PushSamples(device, komumikacna::watch::PushNumbers(push.body),
                                            komumikacna::watch::SystemPollClock().WallMs());
    if (!samples.empty()) komumikacna::watch::AddBatch(table_, samples);
  }
}

void Collector::WriteOutlets() {
  // Both totals add up all stages: with 3 waiting in the inbox and 40 held in a spool, 43 are
  // reported as queued.
  std::uint64_t dropped = inbox_->Dropped();
  std::uint64_t queued = inbox_->Waiting();
  if (csv_) {
    const bool wrote = csv_->Write();
    // Logs the change, not the state: two failed writes and then a good one give one error and one
    // "again".
    if (!wrote && !csv_failing_) {
      log_.Write(LogLevel::Error, "recording to " + csv_->Path() + ": " + csv_->Error());
    } else if (wrote && csv_failing_) {
      log_.Write(LogLevel::Info, "recording to " + csv_->Path() + " again");
    }
    csv_failing_ = !wrote;
    dropped += csv_->LinesDropped();
  }
  const auto statuses = OutletStatuses();
  // Grows with zeros on the first call and keeps the counts on later ones. With 100 already said
  // and 120 now dropped, the line reports 20, and 120 in all.
  dropped_said_.resize(statuses.size(), 0);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    queued += statuses[i].records_held;
    dropped += statuses[i].dropped;
    // Never silent: what a full spool lets go is said, once per batch of drops.
    if (statuses[i].dropped > dropped_said_[i]) {
      // Index 0 is InfluxDB just when that outlet runs; with MQTT alone, MQTT is at 0.
      log_.Write(LogLevel::Warning,
                 std::string(i == 0 && influx_ ? "InfluxDB" : "MQTT") + " outlet: " +
                     std::to_string(statuses[i].dropped - dropped_said_[i]) +
                     " records dropped, the oldest, past the spool's limit (" +
                     std::to_string(statuses[i].dropped) + " in all)");
      dropped_said_[i] = statuses[i].dropped;
    }
  }
  exporter_->SetHealth({queued, dropped});
}

int Collector::Run() {
  const sigset_t signals = HandledSignals();
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    log_.Write(LogLevel::Error, std::string("cannot read signals: ") + std::strerror(errno));
    return 1;
  }
  bool running = true;
  while (running) {
    pollfd waits[2] = {{signal_fd, POLLIN, 0}, {inbox_->Descriptor(), POLLIN, 0}};
    // Wakes at the latest after kWriteMs, so the outlets are written even when nothing arrives. On
    // a timeout both `revents` are 0 and just WriteOutlets runs.
    poll(waits, 2, kWriteMs);
    // Before the signals, so that results already waiting reach the table before a reload can
    // remove their rows.
    if ((waits[1].revents & POLLIN) != 0) TakeInbox();
    if ((waits[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      // Takes one signal per pass; if another is pending, the descriptor stays readable and the
      // next poll returns at once.
      if (read(signal_fd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGHUP) {
          Reload();
        } else {
          log_.Write(LogLevel::Info, "stopping");
          running = false;
        }
      }
    }
    WriteOutlets();
  }
  close(signal_fd);
  Stop();
  return 0;
}

void Collector::Stop() {
  // Makes a second call harmless, as from the destructor after Run.
  if (workers_.empty()) return;
  // All are asked before the wait begins, so they wind down side by side and share the one
  // kStopWait.
  for (komumikacna::WorkerHandle& worker : workers_) worker.RequestStop();
  if (!komumikacna::StopAllWorkers(kStopWait)) {
    log_.Write(LogLevel::Warning, "a worker did not end in time");
  }
  workers_.clear();
  // Has to come before the CSV file is closed and the outlets are reset, because adding to the
  // table passes samples on to them.
  TakeInbox();  // the poller's last batch
  if (csv_ && !csv_->Close()) {
    log_.Write(LogLevel::Error, "recording to " + csv_->Path() + ": " + csv_->Error());
  }
  // What they have not delivered stays in their spools for the next start.
  influx_.reset();
  mqtt_.reset();
}

}  // namespace collect
