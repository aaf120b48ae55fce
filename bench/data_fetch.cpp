// Data page fetch: the real window (offscreen) fetches an N MiB reply, a log.csv-like text,
// from a peer on loopback with "Get status.xml". Reports the time from the peer's last byte
// to the whole reply being shown in DataMO, the event loop's worst lateness from the click
// until then, and the growth of the resident set per byte DataMO holds; then how long
// replacing that text holds the window.
//
//   data_fetch [--mib N] [--chunked]
//
// With --chunked the peer sends the body chunked and "Decode Chunked" is ticked.
// Loopback only; the run is bounded in time.
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "hlavna/logs/log_view.h"
#include "hlavna/pages/data_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/workers/ui_channel.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"
#include "window_bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using net::TcpClient;
using net::TcpListener;

constexpr char kHeader[] = "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\n";
constexpr std::size_t kChunkBytes = 65536;

// Rows as a controller logs them: a time stamp and a few readings, CR LF ended.
std::string LogCsv(std::size_t bytes) {
  std::string body = "Time;Input 1;Input 2;Temperature;Humidity\r\n";
  body.reserve(bytes + 64);
  char row[96];
  for (unsigned n = 0; body.size() < bytes; ++n) {
    const int length =
        std::snprintf(row, sizeof row, "2026-%02u-%02u %02u:%02u:%02u;%u;%u;%d.%u;%u.%u\r\n",
                      n / 2678400 % 12 + 1, n / 86400 % 28 + 1, n / 3600 % 24, n / 60 % 60, n % 60,
                      n % 2, n / 7 % 2, static_cast<int>(n % 61) - 20, n % 10, 30 + n % 60, n % 10);
    body.append(row, static_cast<std::size_t>(length));
  }
  return body;
}

std::string Chunked(const std::string& body) {
  std::string out;
  out.reserve(body.size() + body.size() / kChunkBytes * 12 + 16);
  char size[16];
  for (std::size_t at = 0; at < body.size(); at += kChunkBytes) {
    const std::size_t length = std::min(kChunkBytes, body.size() - at);
    out.append(size, static_cast<std::size_t>(std::snprintf(size, sizeof size, "%zx\r\n", length)));
    out.append(body, at, length).append("\r\n");
  }
  return out + "0\r\n\r\n";
}

// Answers one request with `reply`, then closes; `last_byte` is when the last byte was sent.
class Peer {
 public:
  explicit Peer(const std::string& reply) : reply_(reply) {}
  ~Peer() {
    if (thread_.joinable()) thread_.join();
  }
  bool Start() {
    if (!listener_.Bind("127.0.0.1", "0") || !listener_.Listen()) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  int Port() const { return listener_.LocalPort(); }
  bool Done() const { return done_; }
  Clock::time_point LastByte() const { return last_byte_; }

 private:
  void Serve() {
    if (!listener_.WaitForConnection(60000)) return;
    TcpClient client = listener_.Accept();
    std::string request;
    const Clock::time_point limit = Clock::now() + 10s;
    while (request.find("\r\n\r\n") == std::string::npos && Clock::now() < limit) {
      client.Receive(100, request);
    }
    client.SendAll(reply_);
    last_byte_ = Clock::now();
    client.CloseGracefully();
    done_ = true;
  }

  const std::string& reply_;
  TcpListener listener_;
  std::thread thread_;
  Clock::time_point last_byte_;
  std::atomic<bool> done_{false};
};

}  // namespace

int main(int argc, char** argv) {
  double mib = 256;
  bool chunked = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--mib" && i + 1 < argc) {
      mib = std::max(0.01, std::atof(argv[++i]));
    } else if (option == "--chunked") {
      chunked = true;
    } else {
      std::fprintf(stderr, "usage: data_fetch [--mib N] [--chunked]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  const auto reply_bytes = static_cast<std::size_t>(mib * 1048576.0);
  const std::string head =
      std::string(kHeader) + (chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "\r\n");
  const std::string body = LogCsv(reply_bytes - head.size());
  const std::string reply = head + (chunked ? Chunked(body) : body);
  // What DataMO shows when done: the reply, its body decoded when chunked.
  const std::size_t shown_bytes = head.size() + body.size();
  std::printf("reply of %.1f MiB%s, %zu bytes shown when decoded, over loopback\n",
              static_cast<double>(reply.size()) / 1048576.0, chunked ? " (chunked)" : "",
              shown_bytes);

  Peer peer(reply);
  if (!peer.Start()) {
    std::fprintf(stderr, "the peer could not listen on loopback\n");
    return 1;
  }
  TKOVRAF window;
  window.show();
  window.XMLsTAB->dechuncb->setChecked(chunked);
  window.XMLsTAB->deviceaddrportLE->setText(QStringLiteral("127.0.0.1:%1").arg(peer.Port()));
  bench_support::RunFor(200ms);
  QCoreApplication::sendPostedEvents();
  window.FlushPendingLines();

  const std::size_t resident_before = bench_support::ResidentBytes();
  bench_support::LatenessProbe lateness;
  lateness.Start();
  const Clock::time_point clicked = Clock::now();
  window.XMLsTAB->Button1->click();

  const text::LineStore& shown = window.XMLsTAB->DataMO->Lines();
  const auto whole = [&] { return peer.Done() && shown.ByteCount() == shown_bytes; };
  const Clock::time_point limit =
      Clock::now() + 120s + std::chrono::seconds(static_cast<int>(mib / 4));
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (whole() || Clock::now() > limit) loop.quit();
  });
  poll.start(1);
  loop.exec();
  poll.stop();
  if (!whole()) {
    std::printf("not shown whole in time: %zu of %zu bytes\n", shown.ByteCount(), shown_bytes);
    return 1;
  }
  window.XMLsTAB->DataMO->viewport()->repaint();
  const Clock::time_point painted = Clock::now();
  lateness.Stop();
  // The worker ends after its last post; wait for it so that its buffers are gone.
  bench_support::RunUntil([&] { return window.XMLsTAB->Button1->isEnabled(); },
                          std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()));
  const std::size_t resident_after = bench_support::ResidentBytes();
  const double held = static_cast<double>(shown.ByteCount());
  std::printf("fetch took %.2f s from the click; last byte to whole reply shown: %.0f ms\n",
              std::chrono::duration<double>(painted - clicked).count(),
              std::chrono::duration<double, std::milli>(painted - peer.LastByte()).count());
  std::printf("event loop late by at most %.1f ms\n", lateness.WorstMs());
  std::printf(
      "DataMO holds %.1f MiB in %zu lines; RSS +%.0f MiB, %.3f bytes per byte held "
      "(the text 1, its line index %.3f); peak RSS %.0f MiB (the peer's reply included)\n",
      held / 1048576.0, shown.LineCount(),
      (static_cast<double>(resident_after) - static_cast<double>(resident_before)) / 1048576.0,
      (static_cast<double>(resident_after) - static_cast<double>(resident_before)) / held,
      static_cast<double>(shown.LineCount()) * (sizeof(std::uint32_t) + 1.0 / 8) / held,
      static_cast<double>(bench_support::PeakResidentBytes()) / 1048576.0);

  // The next request replaces the reply; letting its memory go must not hold the window.
  const Clock::time_point replacing = Clock::now();
  window.HandleNotify(komumikacna::NotifyCode::DataSet, "replaced");
  const double replace_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - replacing).count();
  lateness.Start();
  bench_support::RunFor(500ms);
  lateness.Stop();
  std::printf(
      "replacing it took %.1f ms of the window's thread; event loop late by at most %.1f ms "
      "in the 0.5 s after\n",
      replace_ms, lateness.WorstMs());
  komumikacna::StopAllWorkers(3s);
  return 0;
}
