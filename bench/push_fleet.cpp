// Push fleet: simulated controllers push to the push server of the real window (offscreen)
// and, in the same run, to a reference receiver built on Python's standard
// ThreadingHTTPServer (bench/push_reference_server.py). Each push is sent as firmware sends
// it: a new connection, Content-Length, the sending side left open, the reply awaited up to
// 5 s; its time is taken from the request's last byte to the whole reply (the server's close).
//
// Open loop: N controllers each push every T s, their pushes spread evenly over the period.
// Closed loop: C clients each push again as soon as the last reply came, for each C given;
// the result is the highest rate with nothing lost. Meanwhile, for the window, the event
// loop's worst lateness (a 10 ms timer).
//
//   push_fleet [--controllers N] [--period T] [--seconds S] [--closed-seconds S]
//              [--clients C1,C2,...] [--full] [--python PATH]
//
// --full: 60 s of open loop and 5 s per closed-loop step, more steps. Loopback only; every
// step is bounded in time.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hlavna/logs/log_view.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "window_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kReplyLimit = 5s;
// Threads that send the open loop's pushes; each push holds one for its few milliseconds.
constexpr int kOpenLoopSenders = 64;

struct Options {
  int controllers = 1000;
  double period_s = 10;
  double seconds = 10;
  double closed_seconds = 2;
  std::vector<int> clients{4, 16, 64};
  std::string python = "/usr/bin/python3";
};

// A controller's push of about 600 bytes, XML as the controllers write it.
std::string PushRequest(int controller, const std::string& port) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "02:6B:76:%02X:%02X:%02X", (controller >> 16) & 0xFF,
                (controller >> 8) & 0xFF, controller & 0xFF);
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>\r\n<ID>" +
                     std::string(mac) + "</ID>\r\n<Key>key-" + std::to_string(controller) +
                     "</Key>\r\n<DeviceName>SIM-IO8</DeviceName>\r\n";
  for (int input = 0; body.size() < 560; ++input) {
    body += "<Input number=\"" + std::to_string(input) + "\">" + (input % 2 ? "ON" : "OFF") +
            "</Input>\r\n";
  }
  body += "</root>\r\n";
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + port +
         "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// One push; the milliseconds from its last byte to the whole reply, or -1 when it got none.
double Push(const std::string& port, const std::string& request) {
  net::TcpClient client;
  if (!client.Connect("127.0.0.1", port) || !client.SendAll(request)) return -1;
  const Clock::time_point sent = Clock::now();
  std::string reply;
  while (Clock::now() - sent < kReplyLimit) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(kReplyLimit - (Clock::now() - sent));
    if (client.Receive(static_cast<int>(left.count()), reply)) continue;
    if (client.LastError() != net::kErrClosedByPeer) return -1;
    if (!reply.starts_with("HTTP/1.") || reply.find(" 200 ") == std::string::npos) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
  }
  return -1;
}

struct Result {
  int sent = 0;
  int acknowledged = 0;
  double seconds = 0;
  std::vector<double> times_ms;
  double lateness_ms = -1;  // the window only

  double Percentile(double p) const {
    if (times_ms.empty()) return 0;
    std::vector<double> sorted = times_ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
  }
  double Rate() const { return seconds > 0 ? acknowledged / seconds : 0; }
};

class Recorder {
 public:
  void Add(double ms) {
    std::lock_guard guard(lock_);
    ++result_.sent;
    if (ms >= 0) {
      ++result_.acknowledged;
      result_.times_ms.push_back(ms);
    }
  }
  Result Take(double seconds) {
    std::lock_guard guard(lock_);
    result_.seconds = seconds;
    return result_;
  }

 private:
  std::mutex lock_;
  Result result_;
};

// N controllers, each pushing every period, spread evenly: one push every period / N.
Result OpenLoop(const std::string& port, const Options& options) {
  const int total = static_cast<int>(options.controllers * options.seconds / options.period_s);
  const auto gap = std::chrono::duration<double>(options.period_s / options.controllers);
  std::vector<std::string> requests;
  for (int c = 0; c < options.controllers; ++c) requests.push_back(PushRequest(c, port));
  Recorder recorder;
  std::atomic<int> next{0};
  const Clock::time_point start = Clock::now() + 100ms;
  std::vector<std::thread> senders;
  for (int s = 0; s < kOpenLoopSenders; ++s) {
    senders.emplace_back([&] {
      for (int k = next++; k < total; k = next++) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(gap * k));
        recorder.Add(Push(port, requests[static_cast<std::size_t>(k % options.controllers)]));
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  return recorder.Take(std::chrono::duration<double>(Clock::now() - start).count());
}

// `clients` senders, each pushing again as soon as its last push was answered.
Result ClosedLoop(const std::string& port, int clients, double seconds) {
  Recorder recorder;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> senders;
  for (int c = 0; c < clients; ++c) {
    senders.emplace_back([&, c] {
      const std::string request = PushRequest(c, port);
      while (Clock::now() < end) recorder.Add(Push(port, request));
    });
  }
  for (std::thread& sender : senders) sender.join();
  return recorder.Take(std::chrono::duration<double>(Clock::now() - start).count());
}

std::string FreePort() {
  net::TcpListener probe;
  return probe.Bind("127.0.0.1", "0") ? std::to_string(probe.LocalPort()) : std::string();
}

bool Reachable(const std::string& port) {
  net::TcpClient probe;
  return probe.Connect("127.0.0.1", port);
}

class WindowReceiver {
 public:
  bool Start() {
    port_ = FreePort();
    if (port_.empty()) return false;
    // Before the message loop runs, so that the start at program start takes this port.
    window_.findChild<QSpinBox*>("httpporte")->setValue(std::stoi(port_));
    window_.show();
    const auto* start = window_.findChild<QPushButton*>("httpstartB");
    return bench_support::RunUntil([start] { return !start->isEnabled(); }, 10s);
  }
  const std::string& Port() const { return port_; }

  // Runs the load on its own thread while this one runs the window's event loop.
  Result Run(const std::function<Result()>& load) {
    bench_support::LatenessProbe lateness;
    std::atomic<bool> done{false};
    Result result;
    lateness.Start();
    std::thread sender([&] {
      result = load();
      done = true;
    });
    bench_support::RunUntil([&done] { return done.load(); }, std::chrono::hours(1));
    sender.join();
    lateness.Stop();
    result.lateness_ms = lateness.WorstMs();
    return result;
  }

  // Blocks the server log shows, once the window has handled every post.
  std::size_t BlocksShown() {
    QCoreApplication::sendPostedEvents();
    window_.FlushPendingLines();
    const text::LineStore& log = window_.findChild<LogView*>("HttpMO")->Lines();
    std::size_t blocks = 0;
    for (std::size_t line = 0; line < log.LineCount(); ++line) {
      if (log.LineAt(line).bytes.starts_with("Connection from: ")) ++blocks;
    }
    return blocks;
  }

 private:
  TKOVRAF window_;
  std::string port_;
};

class ReferenceReceiver {
 public:
  ReferenceReceiver(const ReferenceReceiver&) = delete;
  ReferenceReceiver& operator=(const ReferenceReceiver&) = delete;
  ReferenceReceiver() = default;
  ~ReferenceReceiver() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Start(const std::string& python, const std::string& script) {
    port_ = FreePort();
    std::vector<std::string> arguments{python, script, port_};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (port_.empty() ||
        posix_spawn(&pid_, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (Reachable(port_)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  const std::string& Port() const { return port_; }

 private:
  pid_t pid_ = 0;
  std::string port_;
};

void PrintResult(const char* who, const char* what, const Result& result) {
  std::printf(
      "%-9s %-22s %6d of %6d acknowledged  %7.0f/s  reply after last byte: p50 %7.1f ms  p99 %7.1f "
      "ms  max %7.1f ms",
      who, what, result.acknowledged, result.sent, result.Rate(), result.Percentile(0.5),
      result.Percentile(0.99), result.Percentile(1.0));
  if (result.lateness_ms >= 0)
    std::printf("  event loop late by at most %.1f ms", result.lateness_ms);
  std::printf("\n");
  std::fflush(stdout);
}

struct Outcome {
  Result open;
  int sent = 0;
  double best_closed_rate = 0;
  double worst_lateness_ms = -1;
};

Outcome Measure(const char* who, const std::string& port, const Options& options,
                const std::function<Result(const std::function<Result()>&)>& run) {
  Outcome outcome;
  char what[64];
  std::snprintf(what, sizeof what, "open %d every %.0f s", options.controllers, options.period_s);
  outcome.open = run([&] { return OpenLoop(port, options); });
  PrintResult(who, what, outcome.open);
  outcome.worst_lateness_ms = outcome.open.lateness_ms;
  outcome.sent = outcome.open.sent;
  for (const int clients : options.clients) {
    const Result closed = run([&] { return ClosedLoop(port, clients, options.closed_seconds); });
    std::snprintf(what, sizeof what, "closed %d clients", clients);
    PrintResult(who, what, closed);
    outcome.worst_lateness_ms = std::max(outcome.worst_lateness_ms, closed.lateness_ms);
    outcome.sent += closed.sent;
    if (closed.acknowledged == closed.sent) {
      outcome.best_closed_rate = std::max(outcome.best_closed_rate, closed.Rate());
    }
  }
  return outcome;
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long value = std::strtol(at, &end, 10);
    if (end == at || value < 1 || value > 1000) return {};
    values.push_back(static_cast<int>(value));
    at = *end == ',' ? end + 1 : end;
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (option == "--full") {
      options.seconds = 60;
      options.closed_seconds = 5;
      options.clients = {1, 4, 16, 32, 64, 128, 256};
      continue;
    }
    if (value == nullptr) {
      ok = false;
    } else if (option == "--controllers") {
      options.controllers = std::clamp(std::atoi(value), 1, 100000);
    } else if (option == "--period") {
      options.period_s = std::max(0.01, std::atof(value));
    } else if (option == "--seconds") {
      options.seconds = std::clamp(std::atof(value), 1.0, 600.0);
    } else if (option == "--closed-seconds") {
      options.closed_seconds = std::clamp(std::atof(value), 0.5, 60.0);
    } else if (option == "--clients") {
      options.clients = ParseList(value);
      ok = !options.clients.empty();
    } else if (option == "--python") {
      options.python = value;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr,
                   "usage: push_fleet [--controllers N] [--period T] [--seconds S] "
                   "[--closed-seconds S] [--clients C1,C2,...] [--full] [--python PATH]\n");
      return 2;
    }
    ++i;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::printf("pushes of %zu bytes over loopback; open loop %.0f s, closed-loop steps %.1f s\n",
              PushRequest(0, "1080").size(), options.seconds, options.closed_seconds);

  WindowReceiver window;
  if (!window.Start()) {
    std::fprintf(stderr, "the window's push server did not start\n");
    return 1;
  }
  const Outcome ours =
      Measure("window", window.Port(), options,
              [&](const std::function<Result()>& load) { return window.Run(load); });
  std::printf("window shows %zu blocks in its server log for %d pushes sent to it\n",
              window.BlocksShown(), ours.sent);

  ReferenceReceiver reference;
  Outcome theirs;
  if (reference.Start(options.python, KOVRAF_PUSH_REFERENCE)) {
    theirs = Measure("reference", reference.Port(), options,
                     [](const std::function<Result()>& load) { return load(); });
  } else {
    std::printf("reference: %s %s did not start (give --python PATH)\n", options.python.c_str(),
                KOVRAF_PUSH_REFERENCE);
  }
  komumikacna::StopAllWorkers(3s);

  std::printf(
      "\nopen loop, %d controllers every %.0f s: window %d of %d acknowledged, p99 %.1f ms;"
      " reference %d of %d, p99 %.1f ms\n",
      options.controllers, options.period_s, ours.open.acknowledged, ours.open.sent,
      ours.open.Percentile(0.99), theirs.open.acknowledged, theirs.open.sent,
      theirs.open.Percentile(0.99));
  std::printf("highest closed-loop rate with nothing lost: window %.0f/s, reference %.0f/s",
              ours.best_closed_rate, theirs.best_closed_rate);
  if (theirs.best_closed_rate > 0) {
    std::printf(", ratio %.2f", ours.best_closed_rate / theirs.best_closed_rate);
  }
  std::printf("\nwindow's event loop late by at most %.1f ms over all its runs\n",
              ours.worst_lateness_ms);
  return 0;
}
