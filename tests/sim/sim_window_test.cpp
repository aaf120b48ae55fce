// The window against the simulator, end to end, offscreen: discovery lists the simulated
// controllers with model and firmware, the Modbus and SNMP pages read them, and their traps
// and pushes arrive in the trap and push logs. Runs in a network namespace of its own, so
// the controllers' default ports and the loopback broadcast are this test's alone.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <memory>

#include "hlavna/devices/device_table.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "net/local_addresses.h"
#include "shown_lines.h"
#include "sim_process.h"

using namespace komumikacna;
using namespace std::chrono_literals;

namespace {

constexpr int kLimitMs = 20000;

bool AnyLineContains(const QStringList& lines, const QString& text) {
  for (const QString& line : lines) {
    if (line.contains(text)) return true;
  }
  return false;
}

}  // namespace

class SimWindowTest : public QObject {
  Q_OBJECT

 public:
  explicit SimWindowTest(bool isolated) : isolated_(isolated) {}

 private:
  bool isolated_;
  std::unique_ptr<testing_support::SimProcess> sim_;
  std::unique_ptr<TKOVRAF> window_;

  QStringList Lines(const LogView* memo) { return testing_support::ShownLines(*window_, memo); }
  // What a cell of device n (1 for the first) shows.
  QString Cell(int device, int column) const {
    return window_->DiscoveryTAB->NajdeneSG->model()->index(device - 1, column).data().toString();
  }
  // The last line of the SNMP log that starts with `prefix`.
  QString LastSnmpLine(const QString& prefix) {
    const QStringList lines = Lines(window_->SnmpTAB->snmpMO);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->startsWith(prefix)) return *it;
    }
    return {};
  }

 private slots:
  void initTestCase() {
    if (!isolated_) QSKIP("needs a network namespace of its own (root)");
    // The controllers on their real ports; traps and pushes to the window's preset ports.
    sim_ = std::make_unique<testing_support::SimProcess>(
        std::vector<std::string>{"--count", "3", "--interval", "1"});
    QVERIFY2(sim_->WaitForLine("Ctrl+C stops."), sim_->Output().c_str());
    ResetSettings();
    // The namespace has only loopback, which discovery leaves out; this stands for the
    // machine's own interface.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"127.0.0.1"}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void cleanupTestCase() {
    window_.reset();
    net::SetInterfaceLister({});
    if (sim_) QCOMPARE(sim_->Stop(5s), 0);
  }

  void discoveryListsTheControllersWithModelAndFirmware() {
    window_->DiscoveryTAB->broadcadrLE->setText(QStringLiteral("127.255.255.255"));
    QTest::mouseClick(window_->DiscoveryTAB->DiscoveryB, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->DiscoveryTAB->DiscoveryB->isEnabled() &&
                                 window_->DiscoveryTAB->NajdeneSG->model()->rowCount() == 3,
                             kLimitMs);
    const QStringList expected[] = {
        {"iosim-0001", "02:6B:76:00:00:01", "http://127.0.0.2", "SIM-IO8", "2.0.7"},
        {"iosim-0002", "02:6B:76:00:00:02", "http://127.0.0.3", "SIM-IO16", "2.1.3"},
        {"iosim-0003", "02:6B:76:00:00:03", "http://127.0.0.4", "SIM-TH2", "1.4.2"},
    };
    for (int row = 1; row <= 3; ++row) {
      QStringList shown;
      for (int column = 1; column <= 5; ++column) shown << Cell(row, column);
      QCOMPARE(shown, expected[row - 1]);
    }
  }

  void snmpPageReadsAndSwitchesAnOutput() {
    // The table's Serial / MAC action puts the first controller's address on both pages.
    window_->DiscoveryTAB->NajdeneSG->setCurrentIndex(
        window_->DiscoveryTAB->NajdeneSG->model()->index(0, 2));  // the first device's serial
    window_->DiscoveryTAB->NajdeneSGDblClick();
    QCOMPARE(window_->SnmpTAB->snmpaddrLE->text(), QStringLiteral("127.0.0.2"));
    QCOMPARE(window_->ModbusTAB->adre->text(), QStringLiteral("127.0.0.2"));

    window_->SnmpTAB->OIDprefixLE->setText(QStringLiteral("1.3.6.1.2.1.1."));
    window_->SnmpTAB->OIDidLE->setText(QStringLiteral("5.0"));
    window_->SnmpTAB->snmpGetBClick();
    QTRY_VERIFY_WITH_TIMEOUT(window_->SnmpTAB->snmpGetB->isEnabled(), kLimitMs);
    QCOMPARE(LastSnmpLine("Response MIB 0:"), QStringLiteral("Response MIB 0:\tiosim-0001"));

    // The page's preset Set: output 1 of the controller := INTEGER 1.
    window_->SnmpTAB->OIDprefixLE->setText(QStringLiteral("1.3.6.1.4.1.38783."));
    window_->SnmpTAB->OIDidLE->setText(QStringLiteral("5.1.1.0"));
    window_->SnmpTAB->snmpSetBClick();
    QTRY_VERIFY_WITH_TIMEOUT(window_->SnmpTAB->snmpSetB->isEnabled(), kLimitMs);
    QCOMPARE(LastSnmpLine("SNMP Response:"), QStringLiteral("SNMP Response:\t1"));
  }

  void modbusPageReadsTheLiveRegisters() {
    window_->ModbusTAB->adre->setText(QStringLiteral("127.0.0.2"));
    window_->ModbusTAB->ModBtnClick();  // the page's preset: function 3, register 1000, 8 registers
    QTRY_VERIFY_WITH_TIMEOUT(window_->ModbusTAB->ModBtn->isEnabled(), kLimitMs);
    static const QRegularExpression kReply(
        QStringLiteral("^\\d{8}-\\d{6}\\.\\d{3}\\t\\{(\\d+) (\\d+) (\\d+) (\\d+) (\\d+) (\\d+) "
                       "(\\d+) (\\d+) \\}$"));
    const QRegularExpressionMatch match = kReply.match(Lines(window_->ModbusTAB->ModMO).value(1));
    QVERIFY2(match.hasMatch(), qPrintable(Lines(window_->ModbusTAB->ModMO).join('\n')));
    const quint32 counter = (match.captured(3).toUInt() << 16) | match.captured(4).toUInt();
    QVERIFY(counter > 65530);
    QCOMPARE(match.captured(5), QStringLiteral("1"));  // the output the SNMP page switched on
    const int tenths = match.captured(6).toInt();
    QVERIFY(tenths >= 170 && tenths <= 250);
  }

  void trapsAndPushesArriveInTheirLogs() {
    QTRY_VERIFY_WITH_TIMEOUT(
        AnyLineContains(Lines(window_->TrapTAB->TrapMO), "Trap v.1 from: 127.0.0.3:"), kLimitMs);
    const QStringList traps = Lines(window_->TrapTAB->TrapMO);
    QVERIFY(AnyLineContains(traps, "Community: quorin"));
    QVERIFY(AnyLineContains(traps, "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1"));
    QVERIFY(AnyLineContains(traps, "MIB: 1.3.6.1.4.1.38783.1.1.0\tData: SIM-TH2"));

    QTRY_VERIFY_WITH_TIMEOUT(
        AnyLineContains(Lines(window_->HttpTAB->HttpMO), "ID: 02:6B:76:00:00:03\tKey: key-000003"),
        kLimitMs);
    QVERIFY(AnyLineContains(Lines(window_->HttpTAB->HttpMO), "Device: SIM-TH2"));
    QVERIFY(AnyLineContains(Lines(window_->HttpTAB->HttpMO), "Connection from: 127.0.0.3:"));
  }
};

int main(int argc, char** argv) {
  const bool isolated = testing_support::IsolateNetwork();
  QApplication application(argc, argv);
  SimWindowTest test(isolated);
  return QTest::qExec(&test, argc, argv);
}

#include "sim_window_test.moc"
