// The Watch page (the real window, offscreen) polling a fleet of simulated controllers on
// loopback, listed by a real discovery in a network namespace of its own (run it as root):
// one Modbus and one SNMP value of each, every second. Reports how late polls were
// sent against their schedule (p50, p99, worst), turns skipped, CPU time per poll, the event
// loop's worst lateness and the memory per sample held; then the trend's drawing times with
// 10 rows of a day at 100 ms each (864,000 samples held of 1,000,000 given), first and as
// new samples come, and the time selecting all of 16,000 rows holds the window; then closed-loop
// polls per second against a loop of libmodbus's modbus_read_registers over as many
// connections, in the same run.
//
//   build/src/sim/watch_fleet [--count N] [--seconds S] [--closed-seconds C]
//                             [--closed-rows R] [--only open|trend|closed]
#include <modbus/modbus.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <tuple>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <variant>
#include <utility>

#include "hlavna/devices/device_table.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/trend_view.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/watch/sample.h"
#include "net/local_addresses.h"
#include "sim_process.h"
#include "window_bench_support.h"

namespace {

using namespace std::chrono_literals;
using komumikacna::NotifyCode;
using komumikacna::watch::Sample;
using komumikacna::watch::SampleStatus;
using bench_support::RunFor;
using bench_support::RunUntil;

constexpr const char* kModbusPort = "1502";
constexpr const char* kSnmpPort = "1161";

// A sink of the Watch table: counts the polls that reach it, with their lateness.
class Relay : public komumikacna::watch::SampleSink {
 public:
  void Add(const Sample& sample) override {
    std::lock_guard guard(lock_);
    if (sample.status == SampleStatus::Skipped) {
      ++skipped_;
      return;
    }
    late_us_.push_back(sample.late_us);
    if (sample.status == SampleStatus::Failed) ++failed_;
  }
  void Flush() override {}
  struct Counts {
    std::vector<std::int32_t> late_us;
    std::size_t skipped = 0;
    std::size_t failed = 0;
  };
  Counts Take() {
    std::lock_guard guard(lock_);
    Counts counts{std::move(late_us_), skipped_, failed_};
    late_us_.clear();
    skipped_ = failed_ = 0;
    return counts;
  }

 private:
  std::mutex lock_;
  std::vector<std::int32_t> late_us_;
  std::size_t skipped_ = 0;
  std::size_t failed_ = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<std::int32_t> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))] / 1000.0;
}

void RemoveAllRows(WatchPage* watch) {
  watch->WatchTV->selectAll();
  watch->RemoveSelected();
}

// libmodbus's closed loop: one thread per connection reading as fast as answers come.
double LibmodbusLoop(const std::vector<std::string>& hosts, double seconds) {
  std::atomic<std::uint64_t> reads{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (const std::string& host : hosts) {
    threads.emplace_back([&, host] {
      modbus_t* context = modbus_new_tcp(host.c_str(), std::atoi(kModbusPort));
      if (context == nullptr || modbus_connect(context) != 0) return;
      std::uint16_t value = 0;
      while (!stop) {
        if (modbus_read_registers(context, 1005, 1, &value) == 1) ++reads;
      }
      modbus_close(context);
      modbus_free(context);
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  return static_cast<double>(reads) / seconds;
}

struct Fleet {
  TKOVRAF& window;
  Relay& relay;
  WatchPage* watch;
  const WatchModel* model;
  const std::vector<std::string>& addresses;
};

void OpenLoop(Fleet& fleet, int seconds) {
  TKOVRAF& window = fleet.window;
  Relay& relay = fleet.relay;
  WatchPage* watch = fleet.watch;
  const WatchModel* model = fleet.model;
  // A Modbus and an SNMP value of every controller, every second.
  const std::size_t rss_before = bench_support::ResidentBytes();
  watch->intervalSPE->setValue(1000);
  QElapsedTimer adding;
  adding.start();
  window.ModbusTAB->watchAllB->click();
  window.SnmpTAB->watchAllB->click();
  const double adding_ms = static_cast<double>(adding.nsecsElapsed()) / 1e6;
  // From the first poll on: CPU time and the event loop, without adding the rows.
  bench_support::LatenessProbe probe;
  probe.Start();
  const double cpu_start = CpuSeconds();
  relay.Take();
  RunFor(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpu_start;
  probe.Stop();
  const Relay::Counts open = relay.Take();
  std::size_t held = 0;
  std::size_t accounted = 0;
  for (std::size_t i = 0; i < model->Count(); ++i) {
    held += model->At(i).history->Size();
    accounted += model->At(i).history->BytesHeld();
  }
  const std::size_t rss_after = bench_support::ResidentBytes();
  const std::size_t polls = open.late_us.size();
  std::printf("adding the %zu rows (two presses) held the window %.0f ms\n", model->Count(),
              adding_ms);
  std::printf(
      "open loop: %zu rows every 1 s for %d s: %zu polls (%zu due), %zu failed, %zu turns "
      "skipped; sent late against the schedule p50 %.2f ms, p99 %.2f ms, worst %.2f ms; "
      "CPU %.1f us per poll (window and poller); event loop late by at most %.1f ms; "
      "%zu samples held, %.2f bytes each in the histories, resident set grew %.1f bytes per "
      "sample (rows, model and histories)\n",
      model->Count(), seconds, polls, model->Count() * static_cast<std::size_t>(seconds),
      open.failed, open.skipped, Percentile(open.late_us, 0.5), Percentile(open.late_us, 0.99),
      Percentile(open.late_us, 1.0), polls == 0 ? 0 : cpu * 1e6 / static_cast<double>(polls),
      probe.WorstMs(), held, held == 0 ? 0 : static_cast<double>(accounted) / static_cast<double>(held),
      held == 0 ? 0 : (static_cast<double>(rss_after) - static_cast<double>(rss_before)) / static_cast<double>(held));
  std::fflush(stdout);
  RemoveAllRows(watch);
  RunFor(1500ms);  // polls under way end
  relay.Take();

}

void Trend(Fleet& fleet) {
  WatchPage* watch = fleet.watch;
  // Samples given to the table as the poller's are when they reach the window's thread; they
  // are not polls, so the relay does not count (nor hold) them.
  komumikacna::watch::WatchTable& table = watch->model()->table();
  table.RemoveSink(fleet.relay);
  const WatchModel* model = fleet.model;
  // 10 rows of a day at 100 ms.
  const std::size_t rss_trend = bench_support::ResidentBytes();
  watch->intervalSPE->setValue(100);
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  constexpr int kSamples = 1'000'000;
  std::vector<std::uint32_t> ids;
  for (int row = 0; row < 10; ++row) {
    komumikacna::watch::WatchRequest request;
    request.kind = komumikacna::watch::SourceKind::Push;
    request.host = "trend-" + std::to_string(row);
    request.element = "Temperature";
    watch->AddWatch(request);
    const std::uint32_t id = model->At(model->Count() - 1).id;
    std::vector<Sample> batch;
    for (int i = 0; i < kSamples; ++i) {
      const bool gap = i % 100'000 == 50'000;
      batch.push_back({id, gap ? SampleStatus::Failed : SampleStatus::Value,
                               now - static_cast<std::int64_t>(kSamples - i) * 100, 0,
                               20 + 5 * std::sin(i / 3000.0 + row), gap ? "timeout" : ""});
      if (batch.size() >= 50'000) {
        AddBatch(table, batch);
        batch.clear();
      }
    }
    AddBatch(table, batch);
  }
  std::size_t trend_held = 0;
  for (std::size_t i = 0; i < model->Count(); ++i) trend_held += model->At(i).history->Size();
  std::size_t trend_bytes = 0;  // the 10 trend rows' histories, as allocated
  std::size_t trend_rows_held = 0;
  for (std::size_t i = model->Count() - 10; i < model->Count(); ++i) {
    trend_bytes += model->At(i).history->BytesHeld();
    trend_rows_held += model->At(i).history->Size();
  }
  const std::size_t rss_filled = bench_support::ResidentBytes();
  watch->spanCB->setCurrentIndex(watch->spanCB->count() - 1);  // 24 h
  const auto timed = [](const auto& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
  };
  // Selecting the rows draws them a first time, reading every sample; after it, each redraw
  // reads what came since: here 250 ms more of each row (the window's redraw period), the
  // window moving on with it from the clock's now.
  const double first = timed([&] {
    watch->WatchTV->selectAll();
    watch->TrendV->repaint();
  });
  RunFor(200ms);
  std::int64_t right = QDateTime::currentMSecsSinceEpoch();
  std::vector<double> redraws;
  for (int round = 0; round < 10; ++round) {
    std::vector<Sample> batch;
    for (std::size_t i = model->Count() - 10; i < model->Count(); ++i) {
      for (int k = 1; k <= 3; ++k) {
        batch.push_back({model->At(i).id, SampleStatus::Value, right + k * 80, 0,
                                 20 + 5 * std::sin(static_cast<double>(right + k * 80) / 3e5), ""});
      }
    }
    AddBatch(table, batch);
    right += 250;
    redraws.push_back(timed([&] {
      watch->TrendV->RedrawNow(right);
      watch->TrendV->repaint();
    }));
  }
  std::sort(redraws.begin(), redraws.end());
  std::printf(
      "trend: 10 rows, %zu samples held (24 h at 100 ms each, of %d given), their histories "
      "%.2f bytes per sample, resident set grew %.2f bytes per sample held; selecting them and drawing first %.1f ms; "
      "redraw and paint after 250 ms of new samples %.1f ms median, %.1f ms worst of 10 "
      "(%d lines, %zu points drawn)\n",
      trend_held, 10 * kSamples,
      static_cast<double>(trend_bytes) / static_cast<double>(trend_rows_held),
      (static_cast<double>(rss_filled) - static_cast<double>(rss_trend)) / static_cast<double>(trend_held),
      first, redraws[redraws.size() / 2], redraws.back(), watch->TrendV->LinesDrawn(),
      watch->TrendV->PointsDrawn());
  std::fflush(stdout);
  RemoveAllRows(watch);

  // Many rows selected at once: the trend draws its first few; selecting must not hold the
  // window.
  constexpr int kManyRows = 16'000;
  for (int row = 0; row < kManyRows; ++row) {
    komumikacna::watch::WatchRequest request;
    request.kind = komumikacna::watch::SourceKind::Push;
    request.host = "many-" + std::to_string(row);
    request.element = "Temperature";
    watch->AddWatch(request);
  }
  std::vector<Sample> values;
  for (std::size_t i = 0; i < model->Count(); ++i) {
    for (int k = 0; k < 60; ++k) {
      values.push_back({model->At(i).id, SampleStatus::Value, now - 60'000 + k * 1000, 0,
                                static_cast<double>((static_cast<std::size_t>(k) + i) % 17), ""});
    }
  }
  AddBatch(table, values);
  watch->spanCB->setCurrentIndex(0);  // 1 min
  const double select_all = timed([&] {
    watch->WatchTV->selectAll();
    watch->TrendV->repaint();
  });
  std::printf("trend: selecting all of %d rows (60 samples each) and drawing held the window %.1f ms (%d rows drawn)\n",
              kManyRows, select_all, watch->TrendV->RowsDrawn());
  std::fflush(stdout);
  RemoveAllRows(watch);
  table.AddSink(fleet.relay);
}

void ClosedLoop(Fleet& fleet, int closed_seconds, int closed_rows) {
  Relay& relay = fleet.relay;
  WatchPage* watch = fleet.watch;
  // As many polls as 64 controllers answer, against libmodbus.
  const std::size_t connections = std::min<std::size_t>(64, fleet.addresses.size());
  const std::vector<std::string> hosts(
      fleet.addresses.begin(), fleet.addresses.begin() + static_cast<std::ptrdiff_t>(connections));
  watch->intervalSPE->setValue(100);
  // R rows a controller at 100 ms offer 10 R polls a second to each: more than it answers, so
  // the rate is what comes back (the rest are turns skipped).
  // Distinct requests, since a request watched already is not added again: the simulator's
  // registers by both read functions, 16-bit and in every 32-bit format and word order.
  using komumikacna::watch::ValueFormat;
  using komumikacna::watch::WordOrder;
  std::vector<std::pair<ValueFormat, WordOrder>> formats{{ValueFormat::Int16, WordOrder::ABCD},
                                                         {ValueFormat::UInt16, WordOrder::ABCD}};
  for (const ValueFormat format : {ValueFormat::Int32, ValueFormat::UInt32, ValueFormat::Float32}) {
    for (const WordOrder order : {WordOrder::ABCD, WordOrder::CDAB, WordOrder::BADC, WordOrder::DCBA}) {
      formats.emplace_back(format, order);
    }
  }
  constexpr int kRegisters = 15;  // 1000 to 1014, so that a 32-bit read stays in the map
  komumikacna::watch::WatchRequest request = fleet.window.ModbusTAB->WatchRequestNow();
  QElapsedTimer adding;
  adding.start();
  for (int k = 0; k < closed_rows; ++k) {
    request.register_address = static_cast<std::uint16_t>(1000 + k % kRegisters);
    request.function = static_cast<std::uint8_t>(3 + k / kRegisters % 2);
    std::tie(request.format, request.order) =
        formats[static_cast<std::size_t>(k / (2 * kRegisters)) % formats.size()];
    watch->AddWatchOnDevices(request, hosts);
  }
  std::printf("closed loop: adding %zu rows (%d presses) held the window %.0f ms\n",
              fleet.model->Count(), closed_rows, static_cast<double>(adding.nsecsElapsed()) / 1e6);
  // Rounds of the Watch (all rows resumed) and libmodbus (the rows paused) in turn, so that
  // the machine's other work weighs on both alike; the medians are compared.
  std::vector<double> ours;
  std::vector<double> theirs;
  std::size_t failed = 0;
  double worst_late_ms = 0;
  watch->WatchTV->selectAll();
  for (int round = 0; round < 3; ++round) {
    watch->PauseSelected(false);
    RunFor(1000ms);
    relay.Take();
    QElapsedTimer clock;
    clock.start();
    bench_support::LatenessProbe probe;
    probe.Start();
    RunFor(std::chrono::seconds(closed_seconds));
    probe.Stop();
    worst_late_ms = std::max(worst_late_ms, probe.WorstMs());
    const Relay::Counts counts = relay.Take();
    ours.push_back(static_cast<double>(counts.late_us.size() - counts.failed) /
                   (static_cast<double>(clock.elapsed()) / 1000));
    failed += counts.failed;
    watch->PauseSelected(true);
    RunFor(1500ms);  // polls under way end
    theirs.push_back(LibmodbusLoop(hosts, closed_seconds));
  }
  RemoveAllRows(watch);
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  std::printf(
      "closed loop over %zu connections, 3 rounds of %d s each: the Watch %.0f / %.0f / %.0f "
      "polls/s (%zu failed), libmodbus modbus_read_registers %.0f / %.0f / %.0f reads/s; ratio "
      "of the medians %.2f; the window's event loop late by at most %.1f ms meanwhile\n",
      connections, closed_seconds, ours[0], ours[1], ours[2], failed, theirs[0], theirs[1],
      theirs[2], theirs[1] > 0 ? ours[1] / theirs[1] : 0.0, worst_late_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  int seconds = 30;
  int closed_seconds = 5;
  int closed_rows = 256;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--closed-rows") == 0) closed_rows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--closed-seconds") == 0) closed_seconds = std::atoi(argv[i + 1]);
  }
  if (!testing_support::IsolateNetwork()) {
    std::fprintf(stderr, "watch_fleet needs a network namespace of its own: run it as root.\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing_support::SimProcess sim({"--count", std::to_string(count), "--http-port", "8080",
                                   "--modbus-port", kModbusPort, "--snmp-port", kSnmpPort,
                                   "--interval", "0"});
  if (!sim.WaitForLine("Ctrl+C stops.", 60s)) {
    std::fprintf(stderr, "the simulator did not start:\n%s\n", sim.Output().c_str());
    return 1;
  }
  komumikacna::ResetSettings();
  // The namespace has only loopback, which discovery leaves out; this stands for the
  // machine's own interface.
  net::SetInterfaceLister(
      [] { return std::optional<std::vector<std::string>>({"127.0.0.1"}); });
  TKOVRAF window;
  window.AutoFwMN->setChecked(false);
  window.show();
  // The controllers as a user lists them: a discovery over the loopback broadcast.
  DiscoveryPage* discovery = window.DiscoveryTAB;
  discovery->broadcadrLE->setText("127.255.255.255");
  discovery->DiscoveryBClick();
  if (!RunUntil([&] { return discovery->DiscoveryB->isEnabled(); }, 60s) ||
      discovery->NajdeneSG->model()->rowCount() != count) {
    std::fprintf(stderr, "discovery listed %d of the %d controllers\n",
                 discovery->NajdeneSG->model()->rowCount(), count);
    return 1;
  }
  const std::vector<std::string> addresses = discovery->DeviceHosts();
  RunFor(500ms);  // the servers that start with the window settle
  WatchPage* watch = window.WatchTAB;
  Relay relay;
  watch->model()->table().AddSink(relay);
  const WatchModel* model = watch->model();
  window.StrankyT->setCurrentWidget(watch);
  std::printf("watch_fleet: %d simulated controllers on loopback, the offscreen window\n", count);

  ModbusPage* modbus = window.ModbusTAB;
  modbus->prte->setValue(std::atoi(kModbusPort));
  modbus->funcSPE->setValue(3);
  modbus->regSPE->setValue(1005);
  modbus->dataSPE->setValue(1);
  modbus->ModFmCB->setCurrentIndex(0);
  SnmpPage* snmp = window.SnmpTAB;
  snmp->smnpporte->setValue(std::atoi(kSnmpPort));
  snmp->OIDprefixLE->setText("1.3.6.1.4.1.38783.");
  snmp->OIDidLE->setText("3.1.0");
  Fleet fleet{window, relay, watch, model, addresses};
  if (only.empty() || only == "open") OpenLoop(fleet, seconds);
  if (only.empty() || only == "trend") Trend(fleet);
  if (only.empty() || only == "closed") ClosedLoop(fleet, closed_seconds, closed_rows);
  watch->model()->table().RemoveSink(relay);
  return 0;
}
