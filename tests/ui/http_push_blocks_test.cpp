// The HTTP server page while many controllers push at once: each connection's lines stand
// together in the server log, and the last data shown is the last request completed.
// Controls are found by their object names.
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hlavna/logs/log_view.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/http/push_summary.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/worker.h"
#include "net/socket.h"

using namespace komumikacna;

class HttpPushBlocksTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;
  int port_ = 0;

  LogView* Memo(const char* name) const { return window_->findChild<LogView*>(name); }

  // A push as firmware sends it, in three pieces with pauses between, the sending side open
  // until the reply has come.
  static std::string PushInPieces(int port, const std::string& request) {
    net::TcpClient client;
    if (!client.Connect("127.0.0.1", std::to_string(port))) return "no connection";
    for (std::size_t at = 0; at < request.size(); at += 100) {
      if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      client.SendAll(request.substr(at, 100));
    }
    std::string reply;
    while (reply.size() < 65536 && client.Receive(5000, reply)) {
    }
    return reply;
  }

 private slots:
  void init() {
    ResetSettings();
    {
      net::TcpListener probe;
      QVERIFY(probe.Bind("127.0.0.1", "0"));
      port_ = probe.LocalPort();
    }
    window_ = std::make_unique<TKOVRAF>();
    // Before the message loop runs, so that the start at program start takes this port.
    window_->findChild<QSpinBox*>("httpporte")->setValue(port_);
    window_->show();
    QTRY_VERIFY(!window_->findChild<QPushButton*>("httpstartB")->isEnabled());
  }

  void cleanup() {
    QVERIFY(StopAllWorkers(std::chrono::seconds(3)));
    window_.reset();
    ResetSettings();
  }

  void blocksOfConnectionsServedTogetherDoNotInterleave() {
    constexpr int kClients = 24;
    std::vector<std::string> requests;
    for (int i = 0; i < kClients; ++i) {
      const std::string body =
          "<root><ID>c" + std::to_string(100 + i) + "</ID>" + std::string(200, ' ') + "</root>";
      requests.push_back("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body);
    }
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        replies[static_cast<std::size_t>(i)] =
            PushInPieces(port_, requests[static_cast<std::size_t>(i)]);
      });
    }
    for (std::thread& client : clients) client.join();
    for (const std::string& reply : replies) QCOMPARE(reply, PostReply("set FIN\r\n"));

    // The page's first two lines, then one block of six lines per connection.
    const int expected_lines = 2 + 6 * kClients;
    QStringList log;
    QTRY_COMPARE((log = Memo("HttpMO")->toPlainText().split('\n')).size(), expected_lines);
    const QString listen = "Listen at port " + QString::number(port_);
    const QRegularExpression from(
        "^Connection from: 127\\.0\\.0\\.1:\\d+; \\d{8}-\\d{6}\\.\\d{3}$");
    std::set<QString> ids;
    for (int line = 2; line < expected_lines; line += 6) {
      QVERIFY2(from.match(log[line]).hasMatch(), qPrintable(log[line]));
      QCOMPARE(log[line + 1], "Received: " + QString::number(requests[0].size()) + " Bytes");
      QVERIFY2(log[line + 2].startsWith("ID: c"), qPrintable(log[line + 2]));
      ids.insert(log[line + 2]);
      QVERIFY2(log[line + 3].startsWith("End... "), qPrintable(log[line + 3]));
      QCOMPARE(log[line + 4], QString());
      QCOMPARE(log[line + 5], listen);
    }
    QCOMPARE(ids.size(), static_cast<std::size_t>(kClients));

    // The last data and the size label are those of the last block's request.
    const QString last_id = log[expected_lines - 4].mid(4);
    const auto last = std::find_if(requests.begin(), requests.end(), [&](const std::string& r) {
      return r.find("<ID>" + last_id.toStdString() + "</ID>") != std::string::npos;
    });
    QVERIFY(last != requests.end());
    QCOMPARE(Memo("LastdataMO")->toPlainText(),
             QString::fromStdString(*last).replace("\r\n", "\n"));
    const char separator = QLocale::system().decimalPoint().at(0).toLatin1();
    QCOMPARE(window_->findChild<QLabel*>("httpsLB")->text(),
             QString::fromStdString(
                 SizeTextShort(static_cast<std::int64_t>(last->size()), separator) + "B"));
  }
};

QTEST_MAIN(HttpPushBlocksTest)
#include "http_push_blocks_test.moc"
