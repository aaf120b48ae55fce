// Soak: the real window (offscreen) beside kovraf-sim for a long run, as a fleet uses it.
//
//   build/src/sim/soak [--minutes M] [--controllers N] [--interval S] [--v3-senders K]
//                      [--watched W]   (root)
//
// It runs in a network namespace of its own (loopback only). N controllers (default 1,000)
// trap (SNMPv2c) and push every S s (default 10): the first half of them push XML, the other
// half JSON (two kovraf-sim processes; the first serves discovery at the loopback broadcast
// address). K senders (default N / 10) send SNMPv3 authPriv notifications (SHA-256, AES-128)
// at the same interval from the bench itself, for a user the window is given. W values (default
// 100; half a Modbus register, half an SNMP object of the first controllers) are watched at 1 s
// on the Watch page, every poll answered or counted as an error or a skipped turn. Discovery runs
// every 5 minutes (to 127.255.255.255), a find in the trap log every minute. Every 10 s it
// prints the resident set, the log text held, open descriptors, threads, the event loop's worst
// lateness in the period (a find, which reads the whole log, is timed apart), and the traps and
// pushes sent and shown. At the end, PASS or FAIL per goal: nothing lost (every trap and push
// sent is shown); descriptors and threads flat; the resident set at most 1.3 bytes per
// character held plus a constant (what it held after a 70 s warm-up); the event loop late by
// at most 16 ms outside the finds.
#include <dirent.h>
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hlavna/devices/device_table.h"
#include "hlavna/devices/device_table_model.h"
#include "hlavna/logs/log_find.h"
#include "hlavna/logs/log_find_bar.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "sim/sim_options.h"
#include "sim_process.h"
#include "snmp/snmp_message.h"
#include "snmp/usm_users.h"
#include "usm_test_message.h"
#include "window_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSamplePeriod = 10s;
constexpr auto kFindPeriod = 60s;
constexpr auto kDiscoveryPeriod = 300s;
constexpr auto kFirstDiscovery = 30s;
// By then the first discovery and find have run: what the window holds apart from log text
// (the devices table, caches, the threads' heaps) exists, and is the constant of the memory goal.
constexpr auto kWarmUp = 70s;
// Goals.
constexpr double kBytesPerCharacter = 1.3;
constexpr double kLatenessMs = 16;
// Descriptors and threads are flat when the least of the last minute's samples exceeds the
// least of the first minute's by no more than this (pushes in flight come and go).
constexpr int kDescriptorSlack = 4;
constexpr int kThreadSlack = 1;

const snmp::UsmUser kUser{"soak", snmp::AuthModes::AuthSHA256, "auth-pass-1",
                          snmp::PrivModes::PrivAES, "priv-pass-1"};
const std::string kEngine("\x80\x00\x1F\x88\x04soak", 9);

int Entries(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - (std::string(directory) == "/proc/self/fd" ? 1 : 0);  // opendir's own
}

// CPU time of the calling thread.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The machine's load over the last minute.
double LoadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// SNMPv3 authPriv notifications of `senders` made-up agents, every interval, from 127.0.0.1.
class V3Senders {
 public:
  V3Senders(int senders, std::chrono::seconds interval)
      : senders_(senders),
        interval_(interval),
        builder_(
            {kUser.Name, *kUser.Auth, kUser.AuthPassword, kUser.Priv, kUser.PrivPassword, kEngine}),
        thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~V3Senders() { Stop(); }
  void Stop() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  long Sent() const { return sent_; }

 private:
  void Run(const std::stop_token& stop) {
    net::UdpSocket socket;
    if (!socket.SetDestination("127.0.0.1", "162")) return;
    Clock::time_point next = Clock::now() + 1s;
    while (!stop.stop_requested()) {
      if (Clock::now() < next) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      for (int i = 0; i < senders_ && !stop.stop_requested(); ++i, ++number_) {
        snmp::SnmpMessage trap;
        trap.AddVarbind("1.3.6.1.2.1.1.3.0", "123456", snmp::kTypeTimeTicks);
        trap.AddVarbind("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.38783.0.1", snmp::kTypeOid);
        trap.AddVarbind("1.3.6.1.4.1.38783.1.0", std::to_string(i), snmp::kTypeInteger);
        const std::string pdu = snmp_test::Tlv(
            snmp::kPduTrapV2, snmp_test::Int(static_cast<std::int32_t>(number_)) +
                                  snmp_test::Int(0) + snmp_test::Int(0) + trap.EncodeVarbindList());
        std::string salt(8, '\0');
        for (std::size_t k = 0; k < 8; ++k) salt[7 - k] = static_cast<char>(number_ >> (8 * k));
        if (socket.SendTo(builder_.Build(pdu, salt))) ++sent_;
      }
      next += interval_;
    }
  }

  int senders_;
  std::chrono::seconds interval_;
  snmp_test::V3MessageBuilder builder_;
  long number_ = 0;
  std::atomic<long> sent_{0};
  std::jthread thread_;
};

// What a simulator said it sent.
struct SimCounts {
  long traps = 0;
  long trap_failures = 0;
  long pushes = 0;
  long pushes_acknowledged = 0;

  void Take(std::string_view line) {
    if (line.find(" trap v2c to ") != std::string_view::npos) {
      ++(line.find(" failed: ") != std::string_view::npos ? trap_failures : traps);
    } else if (line.find(" push to ") != std::string_view::npos) {
      ++pushes;
      if (line.find(", reply in ") != std::string_view::npos) ++pushes_acknowledged;
    }
  }
};

// Counts blocks in a log as lines arrive: the lines not looked at yet are read each time.
class BlockCounter {
 public:
  BlockCounter(const LogView& view, std::vector<std::string> markers)
      : view_(view), markers_(std::move(markers)) {}
  long Count() {
    const text::LineStore& lines = view_.Lines();
    for (; next_ < lines.LineCount(); ++next_) {
      const std::string_view line = lines.LineAt(next_).bytes;
      for (const std::string& marker : markers_) {
        if (line.find(marker) != std::string_view::npos) ++blocks_;
      }
    }
    return blocks_;
  }

 private:
  const LogView& view_;
  std::vector<std::string> markers_;
  std::size_t next_ = 0;
  long blocks_ = 0;
};

struct Sample {
  double minute = 0;
  int descriptors = 0;
  int threads = 0;
};

// The least value of the samples in [from, to) minutes; -1 when there is none.
int Least(const std::vector<Sample>& samples, double from, double to, int Sample::*field) {
  int least = -1;
  for (const Sample& s : samples) {
    if (s.minute >= from && s.minute < to && (least < 0 || s.*field < least)) least = s.*field;
  }
  return least;
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  double minutes = 60;
  int controllers = 1000;
  int interval = 10;
  int v3_senders = -1;
  int watched = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--minutes")
      minutes = std::max(1.0, std::atof(argv[i + 1]));
    else if (option == "--controllers")
      controllers = std::clamp(std::atoi(argv[i + 1]), 2, 10000);
    else if (option == "--interval")
      interval = std::clamp(std::atoi(argv[i + 1]), 1, 3600);
    else if (option == "--v3-senders")
      v3_senders = std::max(0, std::atoi(argv[i + 1]));
    else if (option == "--watched")
      watched = std::max(0, std::atoi(argv[i + 1]));
    else
      argc = 0;  // usage
  }
  if (argc == 0 || argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: soak [--minutes M] [--controllers N] [--interval S] "
                 "[--v3-senders K] [--watched W]\n");
    return 2;
  }
  if (v3_senders < 0) v3_senders = controllers / 10;
  if (!testing_support::IsolateNetwork()) {
    std::fprintf(stderr, "soak needs a network namespace of its own: run it as root.\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  komumikacna::ResetSettings();
  // The namespace has only loopback, which discovery leaves out; this stands for the
  // machine's own interface.
  net::SetInterfaceLister(
      [] { return std::optional<std::vector<std::string>>({"127.0.0.1"}); });
  snmp::SnmpV3Users().Set({kUser});

  TKOVRAF window;
  window.show();
  window.DiscoveryTAB->broadcadrLE->setText("127.255.255.255");
  // The push server starts with the trap receiver; a push it missed shows as lost.
  if (!bench_support::RunUntil([&] { return !window.TrapTAB->trapporte->isEnabled(); }, 10s)) {
    std::fprintf(stderr, "the window's trap receiver did not start\n");
    return 1;
  }
  bench_support::RunFor(500ms);
  const std::size_t resident_at_start = bench_support::ResidentBytes();

  const int xml_count = controllers / 2;
  const std::string interval_text = std::to_string(interval);
  testing_support::SimProcess xml(
      {"--count", std::to_string(xml_count), "--interval", interval_text, "--verbose"});
  testing_support::SimProcess json(
      {"--count", std::to_string(controllers - xml_count), "--first-address",
       sim::AddressText(0x7F000002u + static_cast<std::uint32_t>(xml_count)), "--interval",
       interval_text, "--push-format", "json", "--verbose"});
  if (!xml.WaitForLine("Ctrl+C stops.", 60s) || !json.WaitForLine("Ctrl+C stops.", 60s)) {
    std::fprintf(stderr, "a simulator did not start:\n%s\n%s\n", xml.Output().c_str(),
                 json.Output().c_str());
    return 1;
  }
  V3Senders v3(v3_senders, std::chrono::seconds(interval));
  // The watched values: a register and an object of the first controllers, each at 1 s.
  watched = std::min(watched, controllers);
  for (int i = 0; i < watched; ++i) {
    komumikacna::watch::WatchRequest request;
    request.host = sim::AddressText(0x7F000002u + static_cast<std::uint32_t>(i / 2));
    if (i % 2 == 0) {
      request.kind = komumikacna::watch::SourceKind::Modbus;
      request.port = 502;
      request.register_address = 1005;  // temperature in tenths
    } else {
      request.kind = komumikacna::watch::SourceKind::Snmp;
      request.port = 161;
      request.oid = "1.3.6.1.4.1.38783.3.2.0";  // counter
      request.snmp.community = komumikacna::DefaultReadCommunity();
    }
    window.WatchTAB->AddWatch(request);
  }
  const WatchModel* watch_rows = window.WatchTAB->model();
  QElapsedTimer watch_clock;
  watch_clock.start();
  // Polls answered, failed and skipped, over all watched rows.
  const auto polls = [watch_rows] {
    std::array<std::uint64_t, 3> counts{};
    for (std::size_t i = 0; i < watch_rows->Count(); ++i) {
      counts[0] += watch_rows->At(i).samples - watch_rows->At(i).errors;
      counts[1] += watch_rows->At(i).errors;
      counts[2] += watch_rows->At(i).skipped;
    }
    return counts;
  };
  SimCounts sent;
  const auto take_output = [&] {
    xml.TakeLines([&](std::string_view line) { sent.Take(line); });
    json.TakeLines([&](std::string_view line) { sent.Take(line); });
  };

  LogView* trap_log = window.TrapTAB->TrapMO;
  LogView* push_log = window.HttpTAB->HttpMO;
  BlockCounter traps_shown(*trap_log, {"\tTrap v.1 from: ", "\tTrap v.3 from: "});
  BlockCounter pushes_shown(*push_log, {"Connection from: "});
  const auto text_held = [&] {
    std::uint64_t characters = 0;
    std::size_t bytes = 0;
    for (const LogView* view : window.findChildren<LogView*>()) {
      characters += view->Lines().CharacterCount();
      bytes += view->Lines().ByteCount();
    }
    return std::pair(characters, bytes);
  };

  std::printf(
      "soak: %d controllers (%d pushing XML, %d JSON) trapping and pushing every %d s, "
      "%d SNMPv3 authPriv senders, for %.0f min; RSS at start %.1f MiB\n",
      controllers, xml_count, controllers - xml_count, interval, v3_senders, minutes,
      static_cast<double>(resident_at_start) / 1048576.0);
  // The window thread's share of a core and the machine's load tell a late event loop that
  // was busy from one that waited for a core.
  std::printf("%6s %9s %9s %9s %5s %7s %9s %6s %5s %16s %16s %18s\n", "min", "RSS MiB",
              "text MB", "chars M", "fds", "threads", "late ms", "ui cpu", "load",
              "traps sent/shown", "pushes sent/shown", "polls ok/err/skip");
  double ui_cpu_before = ThreadCpuSeconds();

  bench_support::LatenessProbe lateness;  // outside finds
  double worst_outside_ms = 0;
  double worst_find_ms = 0;
  std::vector<Sample> samples;
  QElapsedTimer clock;
  clock.start();
  const auto minute = [&] { return static_cast<double>(clock.elapsed()) / 60000.0; };
  const auto elapsed = [&] { return std::chrono::milliseconds(clock.elapsed()); };
  auto next_sample = std::chrono::milliseconds(kSamplePeriod);
  auto next_find = std::chrono::milliseconds(kFindPeriod);
  auto next_discovery = std::chrono::milliseconds(kFirstDiscovery);
  const auto end = std::chrono::milliseconds(static_cast<long long>(minutes * 60000));
  int finds = 0;
  std::size_t resident_warm = 0;
  std::uint64_t characters_warm = 0;
  lateness.Start();

  while (elapsed() < end) {
    bench_support::RunFor(20ms);  // the window's own loop, idle between events
    take_output();
    if (elapsed() >= next_discovery) {
      next_discovery += kDiscoveryPeriod;
      window.DiscoveryTAB->DiscoveryBClick();
      // Counted when the pass has ended, with the traffic going on meanwhile.
      QElapsedTimer discovery_clock;
      discovery_clock.start();
      bench_support::RunUntil(
          [&] {
            take_output();
            return window.DiscoveryTAB->DiscoveryB->isEnabled();
          },
          60s);
      int rows = 0;
      const DeviceTableModel* devices = window.DiscoveryTAB->NajdeneSG->Devices();
      for (int row = 0; row < devices->DeviceCount(); ++row) {
        if (devices->Device(row)->hostname.startsWith("iosim-")) ++rows;
      }
      std::printf(
          "  discovery at %.1f min: %d of %d controllers listed (those serving the "
          "broadcast address), pass took %.1f s\n",
          minute(), rows, xml_count, static_cast<double>(discovery_clock.elapsed()) / 1e3);
    }
    if (elapsed() >= next_find) {
      next_find += kFindPeriod;
      LogFind* find = LogFind::For(trap_log);
      find->Open();
      lateness.Pause();
      bench_support::LatenessProbe during;
      during.Start();
      const QString typed = QString::fromStdString(
          sim::AddressText(0x7F000002u + static_cast<std::uint32_t>((finds++ * 37) % xml_count)) +
          ":");
      QElapsedTimer find_clock;
      find_clock.start();
      find->Bar()->text->setText(typed);
      bench_support::RunUntil([&] { return !find->Searching(); }, 60s);
      const double find_ms = static_cast<double>(find_clock.nsecsElapsed()) / 1e6;
      const std::size_t matches = find->MatchCount();
      find->Bar()->text->clear();
      during.Stop();
      worst_find_ms = std::max(worst_find_ms, during.WorstMs());
      lateness.Resume();
      std::printf(
          "  find \"%s\" at %.1f min: %zu matches counted in %.0f ms, event loop late "
          "by at most %.1f ms meanwhile\n",
          typed.toStdString().c_str(), minute(), matches, find_ms, during.WorstMs());
    }
    if (resident_warm == 0 && elapsed() >= kWarmUp) {
      resident_warm = bench_support::ResidentBytes();
      characters_warm = text_held().first;
    }
    if (elapsed() >= next_sample) {
      next_sample += kSamplePeriod;
      const double late = lateness.TakeWorstMs();
      worst_outside_ms = std::max(worst_outside_ms, late);
      const auto [characters, bytes] = text_held();
      const Sample s{minute(), Entries("/proc/self/fd"), Entries("/proc/self/task")};
      samples.push_back(s);
      const double ui_cpu = ThreadCpuSeconds();
      const auto [ok, failed, skipped] = polls();
      std::printf(
          "%6.2f %9.1f %9.1f %9.2f %5d %7d %9.1f %5.0f%% %5.1f %8ld/%-7ld %8ld/%-7ld "
          "%8llu/%llu/%llu\n",
          s.minute,
          static_cast<double>(bench_support::ProcStatusBytes("VmRSS:")) / 1048576.0,
          static_cast<double>(bytes) / 1e6, static_cast<double>(characters) / 1e6, s.descriptors,
          s.threads, late,
          100 * (ui_cpu - ui_cpu_before) / std::chrono::duration<double>(kSamplePeriod).count(),
          LoadAverage(), sent.traps + v3.Sent(), traps_shown.Count(), sent.pushes,
          pushes_shown.Count(), static_cast<unsigned long long>(ok),
          static_cast<unsigned long long>(failed), static_cast<unsigned long long>(skipped));
      ui_cpu_before = ui_cpu;
      std::fflush(stdout);
    }
  }

  // Polls due by now, against those counted (answered, failed or skipped) once the last
  // answers are in: a row's first poll comes within its first interval, so each row may be
  // one short or one over.
  const double watch_seconds = static_cast<double>(watch_clock.elapsed()) / 1000.0;
  // The senders stop; what they sent is shown once the window is quiet (bounded).
  lateness.Stop();
  v3.Stop();
  xml.Stop(10s);
  json.Stop(10s);
  take_output();
  long last = -1;
  for (int quiet = 0; quiet < 30 && traps_shown.Count() + pushes_shown.Count() != last; ++quiet) {
    last = traps_shown.Count() + pushes_shown.Count();
    bench_support::RunFor(1s);
    window.FlushPendingLines();
  }
  const long traps_sent = sent.traps + v3.Sent();
  const long traps_seen = traps_shown.Count();
  const long pushes_seen = pushes_shown.Count();
  const auto [characters, bytes] = text_held();
  const std::size_t resident_at_end = bench_support::ResidentBytes();
  // Bytes of resident set per character held, from the start and from the end of the warm-up.
  const auto per_character = [](std::size_t resident_from, std::size_t resident_to,
                                std::uint64_t chars_from, std::uint64_t chars_to) {
    return chars_to <= chars_from
               ? 0.0
               : (static_cast<double>(resident_to) - static_cast<double>(resident_from)) /
                     static_cast<double>(chars_to - chars_from);
  };
  const double since_start = per_character(resident_at_start, resident_at_end, 0, characters);
  const double since_warm_up =
      per_character(resident_warm, resident_at_end, characters_warm, characters);
  const double last_minute = samples.empty() ? 0 : samples.back().minute;
  const int fds_first = Least(samples, 0, 1.01, &Sample::descriptors);
  const int fds_last = Least(samples, last_minute - 1, last_minute + 1, &Sample::descriptors);
  const int threads_first = Least(samples, 0, 1.01, &Sample::threads);
  const int threads_last = Least(samples, last_minute - 1, last_minute + 1, &Sample::threads);

  std::printf(
      "\nafter %.1f min: traps sent %ld (%ld SNMPv3; %ld not sent), shown %ld; pushes "
      "sent %ld (%ld acknowledged), shown %ld\n",
      minute(), traps_sent, v3.Sent(), sent.trap_failures, traps_seen, sent.pushes,
      sent.pushes_acknowledged, pushes_seen);
  const auto [polls_ok, polls_failed, polls_skipped] = polls();
  const double polls_due = watch_seconds * static_cast<double>(watched);
  const double polls_counted = static_cast<double>(polls_ok + polls_failed + polls_skipped);
  const bool polls_whole = polls_counted >= polls_due - 2.0 * watched;
  std::printf("watched %d values at 1 s for %.0f s: %.0f polls due, %llu answered, %llu failed, "
              "%llu turns skipped\n",
              watched, watch_seconds, polls_due, static_cast<unsigned long long>(polls_ok),
              static_cast<unsigned long long>(polls_failed),
              static_cast<unsigned long long>(polls_skipped));
  const bool nothing_lost = traps_seen == traps_sent && pushes_seen == sent.pushes &&
                            sent.trap_failures == 0 && polls_whole;
  std::printf(
      "%s nothing lost: every trap and push sent is shown, every poll answered or counted as an "
      "error or a skipped turn\n",
      Verdict(nothing_lost));
  const bool fds_flat = fds_last <= fds_first + kDescriptorSlack;
  std::printf("%s descriptors flat: least in the first minute %d, in the last minute %d\n",
              Verdict(fds_flat), fds_first, fds_last);
  const bool threads_flat = threads_last <= threads_first + kThreadSlack;
  std::printf("%s threads flat: least in the first minute %d, in the last minute %d\n",
              Verdict(threads_flat), threads_first, threads_last);
  const bool memory_ok = resident_warm > 0 && since_warm_up <= kBytesPerCharacter;
  std::printf(
      "%s memory: RSS %.1f MiB at the start, %.1f MiB after the warm-up (%.1f M "
      "characters held), %.1f MiB at the end (%.1f M characters, %.1f MB of text): "
      "%.2f bytes per character added since the warm-up (goal at most %.1f), %.2f "
      "since the start\n",
      Verdict(memory_ok), static_cast<double>(resident_at_start) / 1048576.0,
      static_cast<double>(resident_warm) / 1048576.0, static_cast<double>(characters_warm) / 1e6,
      static_cast<double>(resident_at_end) / 1048576.0, static_cast<double>(characters) / 1e6,
      static_cast<double>(bytes) / 1e6, since_warm_up, kBytesPerCharacter, since_start);
  const bool prompt = worst_outside_ms <= kLatenessMs;
  std::printf(
      "%s event loop late by at most %.1f ms outside finds (goal %.0f ms); during the "
      "finds (whole log) %.1f ms\n",
      Verdict(prompt), worst_outside_ms, kLatenessMs, worst_find_ms);
  net::SetInterfaceLister({});
  komumikacna::StopAllWorkers(3s);
  return nothing_lost && fds_flat && threads_flat && memory_ok && prompt ? 0 : 1;
}
