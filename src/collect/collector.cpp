#include "collect/collector.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "komumikacna/http/push_server.h"
#include "komumikacna/settings.h"
#include "komumikacna/traps/trap_receiver.h"
#include "komumikacna/watch/poll_clock.h"
#include "komumikacna/watch/push_values.h"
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

bool MakeDirectory(const std::string& path) {
  std::string prefix;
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
  signal(SIGPIPE, SIG_IGN);
}

WatchList WithOverrides(WatchList list, const CollectOptions& options) {
  if (options.metrics) list.outlets.metrics = *options.metrics;
  if (options.csv) list.outlets.csv = *options.csv;
  if (options.trap_port) list.receivers.trap_port = options.trap_port;
  if (options.push_port) list.receivers.push_port = options.push_port;
  return list;
}

Collector::Collector(CollectOptions options, Log& log) : options_(std::move(options)), log_(log) {}

Collector::~Collector() { Stop(); }

bool Collector::Start(const WatchList& given, std::string& error) {
  running_ = WithOverrides(given, options_);
  const WatchList& list = running_;
  if (!list.outlets.csv.empty()) {
    csv_ = std::make_unique<komumikacna::watch::CsvRecorder>(table_);
    if (!csv_->Open(list.outlets.csv)) {
      error = "cannot record to " + list.outlets.csv + ": " + csv_->Error();
      return false;
    }
    table_.AddSink(*csv_);
  }
  exporter_ = std::make_shared<komumikacna::metrics::PrometheusExporter>(table_);
  table_.AddSink(*exporter_);
  if (!list.outlets.metrics.empty()) {
    metrics_server_ = std::make_unique<komumikacna::metrics::MetricsServer>(exporter_);
    if (!metrics_server_->Start(list.outlets.metrics, error)) return false;
    log_.Write(LogLevel::Info, "serving metrics at http://" + list.outlets.metrics + "/metrics");
  }
  events_ = std::make_shared<CollectorEvents>(
      log_, *inbox_, std::vector<komumikacna::EventSink*>{exporter_.get()});

  ApplyUsers(list);
  if (list.receivers.trap_port) {
    // Informs are answered as the collector's own engine, the same one across restarts.
    const std::string state = options_.state_dir.empty() ? StateDirectory() : options_.state_dir;
    if (!MakeDirectory(state)) {
      error = "cannot make the state directory " + state + ": " + std::strerror(errno);
      return false;
    }
    std::shared_ptr<snmp::LocalEngine> engine =
        snmp::LocalEngine::LoadOrCreate(state + "/snmp-engine", error);
    if (!engine) return false;
    komumikacna::AnswerInforms = true;
    komumikacna::TrapPortText.Set(std::to_string(*list.receivers.trap_port));
    workers_.push_back(komumikacna::StartWorker<komumikacna::TTrapTH>(events_, engine));
  }
  if (list.receivers.push_port) {
    komumikacna::ServerPort = *list.receivers.push_port;
    workers_.push_back(komumikacna::StartWorker<komumikacna::TPostServerTH>(events_));
  }
  ApplyRows(list.rows);
  workers_.push_back(
      komumikacna::StartWorker<komumikacna::watch::TWatchPollerTH>(commands_, inbox_));
  log_.Write(LogLevel::Info, "watching " + std::to_string(table_.Count()) + " rows from " +
                                 options_.list);
  return true;
}

void Collector::ApplyUsers(const WatchList& list) {
  std::vector<snmp::UsmUser> users;
  for (const auto& listed : list.users) {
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
  if (row.request.kind != komumikacna::watch::SourceKind::Push) {
    commands_->Add(row.id, row.request, row.interval_ms);
  }
}

// Rows that stay (the same name and request) keep their schedule and history; a new interval
// or scale applies to them in place.
void Collector::ApplyRows(const std::vector<ListedRow>& rows) {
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
}

bool Collector::Reload() {
  komumikacna::watchlist::LoadResult loaded = komumikacna::watchlist::LoadWatchList(options_.list);
  if (!loaded.list) {
    log_.Write(LogLevel::Error, "reload: " + loaded.error + " (the running list stays)");
    return false;
  }
  const WatchList list = WithOverrides(std::move(*loaded.list), options_);
  if (list.receivers != running_.receivers || list.outlets != running_.outlets) {
    log_.Write(LogLevel::Warning,
               "reload: the receivers and outlets change only when the collector starts again");
  }
  ApplyUsers(list);
  ApplyRows(list.rows);
  running_.rows = list.rows;
  running_.users = list.users;
  log_.Write(LogLevel::Info, "reloaded " + options_.list + ": watching " +
                                 std::to_string(table_.Count()) + " rows");
  return true;
}

void Collector::TakeInbox() {
  CollectorInbox::Taken taken = inbox_->Take();
  if (!taken.samples.empty()) komumikacna::watch::AddBatch(table_, taken.samples);
  for (const ReceivedPush& push : taken.pushes) {
    const std::string device = komumikacna::watch::PushDeviceId(push.body);
    if (device.empty()) continue;
    const auto samples = table_.PushSamples(device, komumikacna::watch::PushNumbers(push.body),
                                            komumikacna::watch::SystemPollClock().WallMs());
    if (!samples.empty()) komumikacna::watch::AddBatch(table_, samples);
  }
}

void Collector::WriteOutlets() {
  std::uint64_t dropped = inbox_->Dropped();
  const std::uint64_t queued = inbox_->Waiting();
  if (csv_) {
    const bool wrote = csv_->Write();
    if (!wrote && !csv_failing_) {
      log_.Write(LogLevel::Error, "recording to " + csv_->Path() + ": " + csv_->Error());
    } else if (wrote && csv_failing_) {
      log_.Write(LogLevel::Info, "recording to " + csv_->Path() + " again");
    }
    csv_failing_ = !wrote;
    dropped += csv_->LinesDropped();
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
    poll(waits, 2, kWriteMs);
    if ((waits[1].revents & POLLIN) != 0) TakeInbox();
    if ((waits[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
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
  if (workers_.empty()) return;
  for (komumikacna::WorkerHandle& worker : workers_) worker.RequestStop();
  if (!komumikacna::StopAllWorkers(kStopWait)) {
    log_.Write(LogLevel::Warning, "a worker did not end in time");
  }
  workers_.clear();
  TakeInbox();  // the poller's last batch
  if (csv_ && !csv_->Close()) {
    log_.Write(LogLevel::Error, "recording to " + csv_->Path() + ": " + csv_->Error());
  }
}

}  // namespace collect
