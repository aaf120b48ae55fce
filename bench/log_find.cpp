// Find in a large log: a LogView (offscreen) holding 1,000,000 trap blocks, as the trap page
// shows them (about 200 M characters), searched from its find bar. Reports, per search, the
// time from typing to the first match selected and to the full count, the scan speed, and the
// event loop's worst lateness meanwhile.
//
//   log_find [--blocks N]
#include "hlavna/logs/log_find.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hlavna/logs/log_find_bar.h"
#include "hlavna/logs/log_view.h"
#include "window_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Trap blocks as the trap page logs them: an empty line, the header, community, up time and
// two varbinds; 250 controllers on one subnet.
std::string TrapBlocks(int blocks) {
  std::string log;
  log.reserve(static_cast<std::size_t>(blocks) * 210);
  char block[320];
  for (int n = 0; n < blocks; ++n) {
    const int length = std::snprintf(
        block, sizeof block,
        "\r\n20261214-%02d%02d%02d.%03d Trap v.1 from: 192.168.%d.%d:162\tLength: 87\r\n"
        "Community: public\r\nUp Time: %d days %02d:%02d:%02d.%02d\r\n"
        "MIB: 1.3.6.1.4.1.38783.3.3.0\tData: %d\r\nMIB: 1.3.6.1.4.1.38783.3.4.0\tData: %d",
        n / 3600 % 24, n / 60 % 60, n % 60, n % 1000, 1 + n % 250 / 100, n % 250, n / 86400,
        n / 3600 % 24, n / 60 % 60, n % 60, n % 100, n % 2, n % 17);
    log.append(block, static_cast<std::size_t>(length));
  }
  return log;
}

struct Result {
  double first_ms = -1;
  double count_ms = 0;
  std::size_t matches = 0;
  double late_ms = 0;
};

Result Search(LogView& view, const QString& typed, bool match_case) {
  LogFind* find = LogFind::For(&view);
  find->Bar()->text->clear();
  find->Bar()->matchCase->setChecked(match_case);
  view.Select({0, 0}, {0, 0});
  QCoreApplication::processEvents();
  bench_support::LatenessProbe lateness;
  lateness.Start();
  Result result;
  const Clock::time_point typed_at = Clock::now();
  find->Bar()->text->setText(typed);
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - typed_at).count();
    if (result.first_ms < 0 && view.HasSelection()) result.first_ms = ms;
    if (!find->Searching()) {
      result.count_ms = ms;
      loop.quit();
    }
    if (ms > 120000) loop.quit();
  });
  poll.start(1);
  loop.exec();
  lateness.Stop();
  result.matches = find->MatchCount();
  result.late_ms = lateness.WorstMs();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int blocks = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--blocks" && i + 1 < argc) {
      blocks = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: log_find [--blocks N]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  LogView view;
  view.resize(800, 400);
  view.show();
  view.SetText(TrapBlocks(blocks));
  const double bytes = static_cast<double>(view.Lines().ByteCount());
  std::printf("log of %d trap blocks: %.1f M characters in %zu lines\n", blocks,
              static_cast<double>(view.Lines().CharacterCount()) / 1e6, view.LineCount());
  LogFind::For(&view)->Open();
  const struct {
    const char* what;
    QString typed;
    bool match_case;
  } searches[] = {
      {"one controller, case matched", QStringLiteral("192.168.2.107:"), true},
      {"one controller, any case", QStringLiteral("192.168.2.107:"), false},
      {"every block, any case", QStringLiteral("COMMUNITY: PUBLIC"), false},
      {"a value, any case", QStringLiteral("DATA: 16"), false},
      {"not ASCII (character by character)", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), false},
  };
  for (const auto& search : searches) {
    const Result r = Search(view, search.typed, search.match_case);
    std::printf(
        "%-38s %8zu matches; first selected after %7.1f ms, all counted after %7.1f ms "
        "(%.2f GB/s); event loop late by at most %.1f ms\n",
        search.what, r.matches, r.first_ms, r.count_ms, bytes / (r.count_ms / 1e3) / 1e9,
        r.late_ms);
  }
  return 0;
}
