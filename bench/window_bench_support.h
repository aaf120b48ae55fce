// What the window benches share: running the window's event loop, the process's memory and
// the event loop's lateness.
#pragma once

#include <malloc.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

namespace bench_support {

// Runs the window's event loop for `span`, idle between events. A loop of
// processEvents(flags, ms) never waits: it would spin a core and measure the bench.
inline void RunFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the window's event loop until `done` holds (looked at every `every`) or `limit`
// passes; whether it holds.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                     std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  if (done()) return true;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  look.start(every);
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

// A field of /proc/self/status given in kB, in bytes (0 when unknown).
inline std::size_t ProcStatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  }
  return 0;
}

// The resident set now, after freed heap memory has been handed back, so that it counts
// what is held.
inline std::size_t ResidentBytes() {
  malloc_trim(0);
  return ProcStatusBytes("VmRSS:");
}

inline std::size_t PeakResidentBytes() { return ProcStatusBytes("VmHWM:"); }

// How late the event loop serves a 10 ms timer: the worst delay beyond the interval.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ms_ = std::max(worst_ms_, static_cast<double>(now - last_) / 1e6 - kIntervalMs);
      last_ = now;
    });
  }
  void Start() {
    worst_ms_ = 0;
    clock_.start();
    last_ = clock_.nsecsElapsed();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  // Counting stops and goes on again; the worst so far is kept.
  void Pause() { timer_.stop(); }
  void Resume() {
    last_ = clock_.nsecsElapsed();
    timer_.start();
  }
  double WorstMs() const { return worst_ms_; }
  // The worst so far, and counting starts afresh.
  double TakeWorstMs() { return std::exchange(worst_ms_, 0.0); }

 private:
  static constexpr int kIntervalMs = 10;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  double worst_ms_ = 0;
};

}  // namespace bench_support
