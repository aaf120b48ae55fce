// Requests the window starts run off its thread: against peers that never answer, the event
// loop keeps turning, the page's button stays off until the request ends and the report is
// the usual one; model queries run at most eight at once, each filling its own row; a
// window closed during requests goes at once.
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hlavna/devices/device_table.h"
#include "hlavna/devices/device_table_model.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "shown_lines.h"

using namespace komumikacna;
using namespace std::chrono_literals;

namespace {

constexpr int kLimitMs = 15000;

// A TCP port that takes connections (the system completes them) and never answers, and a UDP
// port that takes datagrams and never answers.
struct SilentPeers {
  net::TcpListener tcp;
  net::UdpSocket udp;
  SilentPeers() {
    tcp.Bind("127.0.0.1", "0");
    tcp.Listen();
    udp.Bind("127.0.0.1", "0");
  }
};

// Answers status.xml queries on 12 loopback addresses, one device each. It holds each query
// until no new one has come for a while (or nine are open), then answers the held ones newest
// first, so the answers come back in the reverse of the order the rows asked.
class ReversingDevices {
 public:
  static constexpr int kCount = 12;

  ReversingDevices() {
    for (int i = 0; i < kCount; ++i) {
      listeners_[i].Bind(Address(i), i == 0 ? "0" : port_);
      listeners_[i].Listen();
      if (i == 0) port_ = std::to_string(listeners_[0].LocalPort());
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~ReversingDevices() {
    stop_ = true;
    thread_.join();
  }
  static std::string Address(int device) { return "127.0.0." + std::to_string(11 + device); }
  std::string TableAddress(int device) const { return "http://" + Address(device) + ":" + port_; }
  static QString Model(int device) { return QStringLiteral("DEV%1").arg(device); }
  static QString Firmware(int device) { return QStringLiteral("fw%1").arg(device); }
  int MostOpenAtOnce() const { return most_open_; }

 private:
  struct Held {
    net::TcpClient client;
    int device;
  };

  void Serve() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    std::vector<Held> held;
    auto last_new = std::chrono::steady_clock::now();
    int answered = 0;
    while (!stop_ && answered < kCount && std::chrono::steady_clock::now() < deadline) {
      for (int i = 0; i < kCount; ++i) {
        if (!listeners_[i].WaitForConnection(0)) continue;
        held.push_back({listeners_[i].Accept(), i});
        std::string request;
        held.back().client.Receive(1000, request);
        most_open_ = std::max<int>(most_open_, static_cast<int>(held.size()));
        last_new = std::chrono::steady_clock::now();
      }
      const bool quiet = std::chrono::steady_clock::now() - last_new > 300ms;
      if (held.empty() || !(quiet || held.size() > 8)) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      for (auto it = held.rbegin(); it != held.rend(); ++it) {
        it->client.SendAll("HTTP/1.1 200 OK\r\n\r\n<DeviceName>" + Model(it->device).toStdString() +
                           "</DeviceName><FWVer>" + Firmware(it->device).toStdString() +
                           "</FWVer>");
        it->client.CloseGracefully();
        ++answered;
      }
      held.clear();
    }
  }

  net::TcpListener listeners_[kCount];
  std::string port_;
  std::atomic<int> most_open_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

class WindowRequestsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  // What a cell of device n (1 for the first) shows.
  QString Cell(int device, int column) const {
    return window_->DiscoveryTAB->NajdeneSG->model()->index(device - 1, column).data().toString();
  }
  void AddDevice(int row, const std::string& address) {
    window_->HandleNotify(NotifyCode::DeviceHostname, "dev" + std::to_string(row));
    window_->HandleNotify(NotifyCode::DeviceSerial, "00:11:22:33:44:" + std::to_string(row));
    window_->HandleNotify(NotifyCode::DeviceAddress, address);
  }
  // A log's lines without their time stamps (the SNMP log's time line becomes empty).
  QStringList Unstamped(const LogView* log) {
    static const QRegularExpression kStamp(QStringLiteral("^\\d{8}-\\d{6}\\.\\d{3}\\t?"));
    QStringList lines = testing_support::ShownLines(*window_, log);
    for (QString& line : lines) line.remove(kStamp);
    return lines;
  }

 private slots:
  void init() {
    ResetSettings();
    // No interfaces: a discovery started here makes no pass and sends nothing.
    net::SetInterfaceLister(
        [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->AutoFwMN->setChecked(false);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    window_.reset();
    QVERIFY(StopAllWorkers(std::chrono::milliseconds(kLimitMs)));
    net::SetInterfaceLister({});
  }

  void requestsAgainstASilentPeerLeaveTheWindowTurning_data() {
    QTest::addColumn<QString>("exchange");
    QTest::newRow("Modbus send") << "modbus";
    QTest::newRow("SNMP Get") << "get";
    QTest::newRow("SNMP Set") << "set";
    QTest::newRow("model query") << "model";
  }
  void requestsAgainstASilentPeerLeaveTheWindowTurning() {
    QFETCH(QString, exchange);
    SilentPeers silent;
    const QString tcp_port = QString::number(silent.tcp.LocalPort());
    const QString udp_port = QString::number(silent.udp.LocalPort());
    ModbusPage* modbus = window_->ModbusTAB;
    SnmpPage* snmp = window_->SnmpTAB;
    modbus->adre->setText("127.0.0.1");
    modbus->prte->setValue(silent.tcp.LocalPort());
    snmp->snmpaddrLE->setText("127.0.0.1");
    snmp->smnpporte->setValue(silent.udp.LocalPort());
    AddDevice(1, "http://127.0.0.1:" + tcp_port.toStdString());
    DeviceTableModel* devices = window_->DiscoveryTAB->NajdeneSG->Devices();
    devices->SetAnswer(devices->Ticket(0), kModelColumn, "stale");
    devices->SetAnswer(devices->Ticket(0), kFirmwareColumn, "stale");

    struct Case {
      std::function<void()> start;
      std::vector<QPushButton*> buttons;  // off while the request runs
      std::function<bool()> ended;
      std::function<QStringList()> shown;
      QStringList expected;
    };
    const QString oid = "1.3.6.1.4.1.38783.5.1.1.0";
    const auto snmp_shown = [&] { return Unstamped(snmp->snmpMO); };
    const std::map<QString, Case> cases{
        {"modbus",
         {[&] { modbus->ModBtnClick(); },
          {modbus->ModBtn},
          [&] { return modbus->ModBtn->isEnabled(); },
          [&] { return Unstamped(modbus->ModMO).mid(1); },
          {"{No Data}"}}},
        {"get",
         {[&] { snmp->snmpGetBClick(); },
          {snmp->snmpGetB, snmp->snmpSetB},
          [&] { return snmp->snmpGetB->isEnabled(); },
          snmp_shown,
          {"", "SNMP Get:\t" + oid + "\tFrom: 0.0.0.0:" + udp_port, "SNMP Error:\t0 0", ""}}},
        {"set",
         {[&] { snmp->snmpSetBClick(); },
          {snmp->snmpGetB, snmp->snmpSetB},
          [&] { return snmp->snmpSetB->isEnabled(); },
          snmp_shown,
          {"", "SNMP Set:\t" + oid + "\tTo: 0.0.0.0:" + udp_port, "SNMP Error:\t0 0", ""}}},
        {"model",
         {[&] { window_->DiscoveryTAB->QueryModelFirmware(0); },  // the first device
          {},
          [&] { return Cell(1, 4).isEmpty() && Cell(1, 5).isEmpty(); },
          [&] {
            return QStringList{Cell(1, 4), Cell(1, 5)};
          },
          {"", ""}}},
    };
    const Case& c = cases.at(exchange);

    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    c.start();
    for (QPushButton* button : c.buttons) QVERIFY(!button->isEnabled());
    // A second press while it runs starts nothing.
    if (!c.buttons.empty()) c.start();
    QTRY_VERIFY_WITH_TIMEOUT(c.ended(), kLimitMs);
    ticker.stop();
    for (QPushButton* button : c.buttons) QVERIFY(button->isEnabled());
    // Each of these waits at least 1 s for an answer; a blocked loop would not tick at all.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(c.shown(), c.expected);
    // Modbus: the command line comes first, once.
    if (exchange == "modbus") QCOMPARE(Unstamped(modbus->ModMO).size(), 2);
  }

  void modelQueriesRunAtMostEightAtOnceEachFillingItsOwnRow() {
    ReversingDevices devices;
    window_->AutoFwMN->setChecked(true);
    for (int device = 0; device < ReversingDevices::kCount; ++device) {
      AddDevice(device + 1, devices.TableAddress(device));
    }
    for (int device = 0; device < ReversingDevices::kCount; ++device) {
      QTRY_COMPARE_WITH_TIMEOUT(Cell(device + 1, 4), ReversingDevices::Model(device), kLimitMs);
      QTRY_COMPARE_WITH_TIMEOUT(Cell(device + 1, 5), ReversingDevices::Firmware(device), kLimitMs);
    }
    QCOMPARE(devices.MostOpenAtOnce(), 8);
  }

  void aQueryOfRowsThatANewDiscoveryClearedIsDropped() {
    SilentPeers slow;  // the old row's device answers only after its first-reply wait
    ReversingDevices devices;
    AddDevice(1, "http://127.0.0.1:" + std::to_string(slow.tcp.LocalPort()));
    window_->DiscoveryTAB->QueryModelFirmware(0);  // the first device
    window_->DiscoveryTAB->DiscoveryBClick();  // no interfaces: clears the table, finds nothing
    AddDevice(1, devices.TableAddress(0));
    window_->DiscoveryTAB->QueryModelFirmware(0);  // the first device
    QTRY_COMPARE_WITH_TIMEOUT(Cell(1, 4), ReversingDevices::Model(0), kLimitMs);
    // Every request has ended and its posts are handled: the old query's empty cells were not
    // written into the new row.
    QVERIFY(StopAllWorkers(std::chrono::milliseconds(kLimitMs)));
    testing_support::ShownLines(*window_, window_->ModbusTAB->ModMO);
    QCOMPARE(Cell(1, 4), ReversingDevices::Model(0));
    QCOMPARE(Cell(1, 5), ReversingDevices::Firmware(0));
  }

  void closingDuringRequestsDropsTheirResults() {
    SilentPeers silent;
    window_->ModbusTAB->adre->setText("127.0.0.1");
    window_->ModbusTAB->prte->setValue(silent.tcp.LocalPort());
    window_->SnmpTAB->snmpaddrLE->setText("127.0.0.1");
    window_->SnmpTAB->smnpporte->setValue(silent.udp.LocalPort());
    AddDevice(1, "http://127.0.0.1:" + std::to_string(silent.tcp.LocalPort()));
    window_->ModbusTAB->ModBtnClick();
    window_->SnmpTAB->snmpGetBClick();
    window_->DiscoveryTAB->QueryModelFirmware(0);  // the first device
    window_.reset();
    QCOMPARE(MainWindowHandle(), nullptr);
    // The requests end on their own time limits; what they post goes nowhere.
    QVERIFY(StopAllWorkers(std::chrono::milliseconds(kLimitMs)));
  }
};

QTEST_MAIN(WindowRequestsTest)
#include "window_requests_test.moc"
