// Trap flood: sends N SNMPv2c traps (with --snmpv3: SNMPv3 authPriv notifications, SHA-256
// and AES-128, from a user both receivers are given) at a fixed rate over loopback, first to
// the trap receiver
// of the real window (offscreen), counting the blocks that reach TrapMO and timing the
// window's event loop, then to net-snmp's snmptrapd (foreground, logging to a file, no
// notification retention), counting the traps in its log. The rate is stepped up until traps
// are lost; the result is the highest rate each keeps with nothing lost, and their ratio.
// Each step reports the rate the sender achieved (the ratio uses those), and for the window
// the characters TrapMO holds, the growth of the resident set per character and its peak.
//
//   trap_flood [--count N] [--snmptrapd PATH] [--rate R] [--snmpv3]
//
// With --rate, each peer runs one step at that rate instead of the stepping.
// Loopback only; every step and the whole run are bounded in time.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hlavna/logs/log_view.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "snmp/snmp_message.h"
#include "snmp/usm_users.h"
#include "usm_test_message.h"
#include "window_bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kFirstRate = 5000;
constexpr double kHighestRate = 320000;
// Stepping ends when the lossless and the lossy rate are this close.
constexpr double kResolution = 1.12;
// A step ends this long after the last trap was sent and nothing more arrived.
constexpr auto kQuietEnd = 1500ms;
constexpr auto kStepLimit = 40s;
constexpr auto kRunLimit = 170s;
// Lines the window shows per trap: the empty line, the first line, Community (or Context Name
// and User Name, then Security), Timestamp, snmpTrapOID.0 and the sequence number.
constexpr int kLinesPerV2cTrap = 6;
constexpr int kLinesPerV3Trap = 7;
constexpr char kSequenceOid[] = "1.3.6.1.4.1.38783.1.0";
constexpr char kProbeOid[] = "1.3.6.1.4.1.38783.9.0";
// How snmptrapd logs the sequence and the probe varbinds without MIBs.
constexpr char kLoggedSequence[] = ".38783.1.0 = INTEGER: ";
constexpr char kLoggedProbe[] = ".38783.9.0 = INTEGER: ";

// The SNMPv3 sender and user: the engine id is the sender's, as snmptrapd's createUser needs it.
constexpr char kEngineIdHex[] = "80001F88046B6F7672";
const snmp::UsmUser kUser{"ops", snmp::AuthModes::AuthSHA256, "auth-pass-1",
                          snmp::PrivModes::PrivAES, "priv-pass-1"};

snmp::SnmpMessage TrapRecord(const char* oid, int number) {
  snmp::SnmpMessage trap;
  trap.Version = snmp::kVersion2c;
  trap.Community = "public";
  trap.PDUType = snmp::kPduTrapV2;
  trap.ID = number;
  trap.AddVarbind("1.3.6.1.2.1.1.3.0", "123456789", snmp::kTypeTimeTicks);
  trap.AddVarbind("1.3.6.1.6.3.1.1.4.1.0", "1.3.6.1.4.1.38783.0.1", snmp::kTypeOid);
  trap.AddVarbind(oid, std::to_string(number), snmp::kTypeInteger);
  return trap;
}

std::string Trap(const char* oid, int number) { return TrapRecord(oid, number).Encode(); }

// The same trap as an SNMPv3 notification, with a salt of its own.
std::string V3Trap(const snmp_test::V3MessageBuilder& sender, const char* oid, int number) {
  const snmp::SnmpMessage trap = TrapRecord(oid, number);
  const std::string pdu =
      snmp_test::Tlv(snmp::kPduTrapV2, snmp_test::Int(number) + snmp_test::Int(0) +
                                           snmp_test::Int(0) + trap.EncodeVarbindList());
  std::string salt(8, '\0');
  for (int i = 0; i < 4; ++i)
    salt[7 - static_cast<std::size_t>(i)] = static_cast<char>(number >> (8 * i));
  return sender.Build(pdu, salt);
}

struct Flooded {
  int failed = 0;      // datagrams the system refused to send
  double seconds = 0;  // from the first to the last send
};

// Sends every datagram to the port at `rate` per second, those that are due each time it wakes.
Flooded Flood(const std::vector<std::string>& traps, const std::string& port, double rate) {
  net::UdpSocket sender;
  if (!sender.Bind("127.0.0.1", "0") || !sender.SetDestination("127.0.0.1", port)) {
    return {static_cast<int>(traps.size()), 0};
  }
  int failed = 0;
  const Clock::time_point start = Clock::now();
  std::size_t sent = 0;
  while (sent < traps.size()) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto due = std::min(traps.size(), static_cast<std::size_t>(elapsed * rate) + 1);
    for (; sent < due; ++sent) {
      if (!sender.SendTo(traps[sent])) ++failed;
    }
    if (sent < traps.size()) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(
                                                1e6 * static_cast<double>(sent) / rate)));
    }
  }
  return {failed, std::chrono::duration<double>(Clock::now() - start).count()};
}

struct Step {
  double rate = 0;           // requested
  double achieved_rate = 0;  // what the sender managed
  int delivered = 0;
  int send_errors = 0;
  double max_lateness_ms = -1;  // the window only, from here on
  double seconds = 0;
  std::uint64_t chars_held = 0;
  double bytes_per_char = 0;
  std::size_t peak_rss = 0;

  void Sent(const Flooded& flooded, std::size_t count) {
    send_errors = flooded.failed;
    achieved_rate = flooded.seconds > 0 ? static_cast<double>(count) / flooded.seconds : 0;
  }
};

std::string FreePort(net::Socket&& probe) {
  return probe.Bind("127.0.0.1", "0") ? std::to_string(probe.LocalPort()) : std::string();
}

// Waits while `progress` keeps growing, until it reaches `goal`, the sender has been done for
// kQuietEnd without progress, or the step's time is up. `pump` runs between looks.
int WaitForDelivery(int goal, const std::atomic<bool>& sent_all,
                    const std::function<int()>& progress, const std::function<void()>& pump) {
  const Clock::time_point limit = Clock::now() + kStepLimit;
  int seen = progress();
  Clock::time_point last_change = Clock::now();
  while (seen < goal && Clock::now() < limit) {
    pump();
    const int now = progress();
    if (now != seen) {
      seen = now;
      last_change = Clock::now();
    } else if (sent_all && Clock::now() - last_change > kQuietEnd) {
      break;
    }
  }
  return seen;
}

class WindowReceiver {
 public:
  explicit WindowReceiver(bool v3)
      : window_(std::make_unique<TKOVRAF>()),
        lines_per_trap_(v3 ? kLinesPerV3Trap : kLinesPerV2cTrap),
        first_line_(v3 ? "\tTrap v.3 from: 127.0.0.1:" : "\tTrap v.1 from: 127.0.0.1:") {
    if (v3) snmp::SnmpV3Users().Set({kUser});
  }

  bool Start() {
    port_ = FreePort(net::UdpSocket());
    const std::string http_port = FreePort(net::TcpListener());
    if (port_.empty() || http_port.empty()) return false;
    // Before the message loop runs, so that the starts at program start take these ports.
    window_->TrapTAB->trapporte->setValue(std::stoi(port_));
    window_->HttpTAB->httpporte->setValue(std::stoi(http_port));
    window_->show();
    return bench_support::RunUntil([this] { return !window_->TrapTAB->trapporte->isEnabled(); },
                                   10s);
  }

  Step Run(const std::vector<std::string>& traps, double rate) {
    QCoreApplication::sendPostedEvents();
    window_->FlushPendingLines();
    window_->TrapTAB->TrapMO->clear();
    const std::size_t resident_before = bench_support::ResidentBytes();

    Step step{rate};
    QElapsedTimer clock;
    clock.start();
    bench_support::LatenessProbe lateness;
    std::atomic<bool> sent_all{false};
    lateness.Start();
    std::thread sender([&] {
      step.Sent(Flood(traps, port_, rate), traps.size());
      sent_all = true;
    });
    const text::LineStore& log = window_->TrapTAB->TrapMO->Lines();
    WaitForDelivery(
        static_cast<int>(traps.size()), sent_all,
        [&] { return static_cast<int>(log.LineCount() / lines_per_trap_); },
        [] { bench_support::RunFor(20ms); });
    sender.join();
    lateness.Stop();
    step.max_lateness_ms = lateness.WorstMs();
    step.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QCoreApplication::sendPostedEvents();
    window_->FlushPendingLines();
    for (std::size_t line = 0; line < log.LineCount(); ++line) {
      if (log.LineAt(line).bytes.find(first_line_) != std::string_view::npos) {
        ++step.delivered;
      }
    }
    step.chars_held = log.CharacterCount();
    const std::size_t resident_after = bench_support::ResidentBytes();
    step.bytes_per_char =
        step.chars_held == 0
            ? 0
            : (static_cast<double>(resident_after) - static_cast<double>(resident_before)) /
                  static_cast<double>(step.chars_held);
    step.peak_rss = bench_support::PeakResidentBytes();
    return step;
  }

 private:
  std::unique_ptr<TKOVRAF> window_;
  std::size_t lines_per_trap_;
  std::string first_line_;
  std::string port_;
};

class TrapDaemon {
 public:
  explicit TrapDaemon(std::string program) : program_(std::move(program)) {}
  TrapDaemon(const TrapDaemon&) = delete;
  TrapDaemon& operator=(const TrapDaemon&) = delete;

  ~TrapDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!directory_.empty()) fs::remove_all(directory_);
  }

  bool Start() {
    if (access(program_.c_str(), X_OK) != 0) return false;
    char pattern[] = "/tmp/kovraf-snmptrapd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    directory_ = pattern;
    port_ = FreePort(net::UdpSocket());
    // Its socket gets the receive buffer our receiver asks for, so both meet a burst alike.
    std::ofstream(directory_ / "snmptrapd.conf")
        << "disableAuthorization yes\n"
           "doNotRetainNotificationLogs yes\n"
           "[snmp] serverRecvBuf 8388608\n"
           "createUser -e 0x"
        << kEngineIdHex << " " << kUser.Name << " SHA-256 " << kUser.AuthPassword << " AES "
        << kUser.PrivPassword << "\n";
    log_path_ = directory_ / "snmptrapd.log";
    std::vector<std::string> arguments{program_,
                                       "-f",
                                       "-C",
                                       "-c",
                                       (directory_ / "snmptrapd.conf").string(),
                                       "-M",
                                       "/dev/null",
                                       "-n",
                                       "-Lf",
                                       log_path_.string(),
                                       "udp:127.0.0.1:" + port_};
    std::vector<std::string> environment{
        "HOME=" + directory_.string(), "SNMPCONFPATH=" + directory_.string(),
        "SNMP_PERSISTENT_DIR=" + (directory_ / "persist").string(), "MIBS="};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program_.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = 0;
      return false;
    }
    return WaitUntilLogging();
  }

  Step Run(const std::vector<std::string>& traps, double rate) {
    Step step{rate};
    const int before = Logged();
    const Clock::time_point start = Clock::now();
    std::atomic<bool> sent_all{false};
    std::thread sender([&] {
      step.Sent(Flood(traps, port_, rate), traps.size());
      sent_all = true;
    });
    step.delivered = WaitForDelivery(
                         before + static_cast<int>(traps.size()), sent_all,
                         [&] { return Logged(); }, [] { std::this_thread::sleep_for(50ms); }) -
                     before;
    sender.join();
    step.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return step;
  }

 private:
  // It logs once its configuration is read; send probes, a bounded number of times.
  bool WaitUntilLogging() {
    net::UdpSocket probe;
    if (!probe.SetDestination("127.0.0.1", port_)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      probe.SendTo(Trap(kProbeOid, attempt));
      std::this_thread::sleep_for(100ms);
      std::ifstream log(log_path_);
      const std::string text((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
      if (text.find(kLoggedProbe) != std::string::npos) return true;
    }
    return false;
  }

  // Sequence varbinds in the log so far; reads only what was added since the last look.
  int Logged() {
    std::ifstream log(log_path_, std::ios::binary);
    log.seekg(static_cast<std::streamoff>(read_up_to_));
    std::string line;
    while (std::getline(log, line)) {
      if (log.eof()) break;  // a line still being written: read it whole next time
      read_up_to_ += line.size() + 1;
      for (std::size_t at = line.find(kLoggedSequence); at != std::string::npos;
           at = line.find(kLoggedSequence, at + 1)) {
        ++logged_;
      }
    }
    return logged_;
  }

  std::string program_;
  fs::path directory_;
  fs::path log_path_;
  std::string port_;
  pid_t pid_ = 0;
  std::size_t read_up_to_ = 0;
  int logged_ = 0;
};

void PrintStep(const char* who, const Step& step, int count) {
  std::printf("%-10s asked %7.0f/s sent %7.0f/s  %7d of %d%s  %6.2f s", who, step.rate,
              step.achieved_rate, step.delivered, count,
              step.delivered == count ? "          " : "  (lost)  ", step.seconds);
  if (step.max_lateness_ms >= 0) {
    std::printf("  event loop late by at most %6.1f ms", step.max_lateness_ms);
  }
  if (step.chars_held > 0) {
    std::printf("  %.1f M characters held, RSS +%.2f B per character, peak RSS %.0f MiB",
                static_cast<double>(step.chars_held) / 1e6, step.bytes_per_char,
                static_cast<double>(step.peak_rss) / 1048576.0);
  }
  if (step.send_errors > 0) std::printf("  (%d not sent)", step.send_errors);
  std::printf("\n");
  std::fflush(stdout);
}

struct Outcome {
  std::optional<Step> best;       // the highest rate with nothing lost
  double worst_lateness_ms = -1;  // over every step
};

// Doubles the rate until a step loses traps, then halves the gap between the last rate that
// lost nothing and the first that did, until they are close.
Outcome HighestLossless(const char* who, int count, double fixed_rate,
                        const Clock::time_point& run_limit,
                        const std::function<Step(double)>& run) {
  Outcome outcome;
  double lossless = 0;
  double lossy = 0;
  double rate = fixed_rate > 0 ? fixed_rate : kFirstRate;
  while (Clock::now() < run_limit) {
    const Step step = run(rate);
    PrintStep(who, step, count);
    outcome.worst_lateness_ms = std::max(outcome.worst_lateness_ms, step.max_lateness_ms);
    if (step.delivered == count) {
      lossless = rate;
      outcome.best = step;
    } else {
      lossy = rate;
    }
    if (fixed_rate > 0) break;
    if (lossy == 0) {
      if (rate >= kHighestRate) break;
      rate *= 2;
    } else {
      if (lossless == 0) lossless = lossy / 8;  // lost even at the first rate: look lower
      if (lossy / lossless < kResolution) break;
      rate = (lossless + lossy) / 2;
    }
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 40000;
  double fixed_rate = 0;
  bool v3 = false;
  std::string snmptrapd = "/usr/sbin/snmptrapd";
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "--snmpv3") {
      v3 = true;
      --i;  // takes no value
    } else if (option == "--count" && value != nullptr) {
      count = std::max(100, std::atoi(value));
    } else if (option == "--snmptrapd" && value != nullptr) {
      snmptrapd = value;
    } else if (option == "--rate" && value != nullptr) {
      fixed_rate = std::atof(value);
    } else {
      std::fprintf(stderr,
                   "usage: trap_flood [--count N] [--snmptrapd PATH] [--rate R] [--snmpv3]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const Clock::time_point run_limit = Clock::now() + kRunLimit;

  std::vector<std::string> traps;
  if (v3) {
    std::string engine_id;
    for (std::size_t i = 0; i + 1 < sizeof kEngineIdHex; i += 2) {
      engine_id += static_cast<char>(std::stoi(std::string(kEngineIdHex + i, 2), nullptr, 16));
    }
    const snmp_test::V3MessageBuilder sender(
        {kUser.Name, *kUser.Auth, kUser.AuthPassword, kUser.Priv, kUser.PrivPassword, engine_id});
    for (int i = 0; i < count; ++i) traps.push_back(V3Trap(sender, kSequenceOid, i));
  } else {
    for (int i = 0; i < count; ++i) traps.push_back(Trap(kSequenceOid, i));
  }
  std::size_t prepared = traps.capacity() * sizeof(std::string);
  for (const std::string& trap : traps) prepared += trap.capacity() + 1;
  std::printf(
      "%d %s of %zu octets per step, over loopback (prepared datagrams: "
      "%.0f MiB of the peak RSS)\n",
      count, v3 ? "SNMPv3 authPriv (SHA-256, AES-128) notifications" : "SNMPv2c traps",
      traps.front().size(), static_cast<double>(prepared) / 1048576.0);

  WindowReceiver window(v3);
  if (!window.Start()) {
    std::fprintf(stderr, "the window's trap receiver did not start\n");
    return 1;
  }
  const Outcome ours = HighestLossless("window", count, fixed_rate, run_limit,
                                       [&](double rate) { return window.Run(traps, rate); });

  TrapDaemon daemon(snmptrapd);
  Outcome theirs;
  if (daemon.Start()) {
    theirs = HighestLossless("snmptrapd", count, fixed_rate, run_limit,
                             [&](double rate) { return daemon.Run(traps, rate); });
  } else {
    std::printf(
        "snmptrapd: %s did not start (Debian package snmptrapd; or give --snmptrapd PATH)\n",
        snmptrapd.c_str());
  }
  komumikacna::StopAllWorkers(3s);

  // The rates the sender achieved: at high requested rates it falls short of them.
  const double our_rate = ours.best ? ours.best->achieved_rate : 0;
  const double their_rate = theirs.best ? theirs.best->achieved_rate : 0;
  std::printf("\nhighest sent rate with nothing lost: window %.0f/s, snmptrapd %.0f/s", our_rate,
              their_rate);
  if (their_rate > 0) std::printf(", ratio window/snmptrapd %.2f", our_rate / their_rate);
  std::printf("\nwindow's event loop late by at most %.1f ms over all its steps\n",
              ours.worst_lateness_ms);
  return 0;
}
