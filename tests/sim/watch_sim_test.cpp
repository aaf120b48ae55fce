// The Watch page against a fleet of simulated controllers, found by a real discovery: "Watch on
// All Devices" on the Modbus and SNMP pages adds a row per device in the Discovery table (its
// host, the page's port), none twice, and every row reads its own controller's temperature,
// in tenths by both protocols. Runs in a network namespace of its own, so the loopback
// broadcast and the controllers' default ports are this test's alone.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <map>
#include <memory>

#include "hlavna/devices/device_table.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "net/local_addresses.h"
#include "sim_process.h"

using namespace komumikacna;

namespace {

constexpr int kControllers = 300;
constexpr int kLimitMs = 30000;

}  // namespace

class WatchSimTest : public QObject {
  Q_OBJECT

 public:
  explicit WatchSimTest(bool isolated) : isolated_(isolated) {}

 private:
  bool isolated_;

 private slots:
  void watchOnAllDevicesReadsEveryDiscoveredController() {
    if (!isolated_) QSKIP("needs a network namespace of its own (root)");
    testing_support::SimProcess sim({"--count", std::to_string(kControllers), "--interval", "0"});
    QVERIFY2(sim.WaitForLine("Ctrl+C stops.", std::chrono::seconds(30)), sim.Output().c_str());
    ResetSettings();
    // The namespace has only loopback, which discovery leaves out; this stands for the
    // machine's own interface.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"127.0.0.1"}); });
    TKOVRAF window;
    window.AutoFwMN->setChecked(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A real discovery: the controllers answer with their addresses as firmware writes them
    // ("http://127.0.0.2").
    DiscoveryPage* discovery = window.DiscoveryTAB;
    discovery->broadcadrLE->setText(QStringLiteral("127.255.255.255"));
    QTest::mouseClick(discovery->DiscoveryB, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(discovery->DiscoveryB->isEnabled() &&
                                 discovery->NajdeneSG->model()->rowCount() == kControllers,
                             kLimitMs);
    QCOMPARE(discovery->NajdeneSG->model()->index(0, 3).data().toString(),
             QStringLiteral("http://127.0.0.2"));
    const std::vector<std::string> hosts = discovery->DeviceHosts();
    QCOMPARE(hosts.size(), std::size_t{kControllers});
    QCOMPARE(hosts.front(), std::string("127.0.0.2"));

    ModbusPage* modbus = window.ModbusTAB;
    modbus->funcSPE->setValue(3);
    modbus->regSPE->setValue(1005);  // temperature in tenths
    modbus->dataSPE->setValue(1);
    modbus->ModFmCB->setCurrentIndex(0);
    // The first controller is watched already with the same request: it is not added again.
    modbus->adre->setText(QStringLiteral("127.0.0.2"));
    QTest::mouseClick(modbus->addWatchB, Qt::LeftButton);
    QTest::mouseClick(modbus->watchAllB, Qt::LeftButton);
    QCOMPARE(window.HSB->currentMessage(),
             QStringLiteral("Watch on All Devices: %1 rows added, 1 skipped (already watched)")
                 .arg(kControllers - 1));
    SnmpPage* snmp = window.SnmpTAB;
    snmp->OIDprefixLE->setText("1.3.6.1.4.1.38783.");
    snmp->OIDidLE->setText("3.1.0");
    QTest::mouseClick(snmp->watchAllB, Qt::LeftButton);
    // A second press adds nothing.
    QTest::mouseClick(snmp->watchAllB, Qt::LeftButton);
    QCOMPARE(window.HSB->currentMessage(),
             QStringLiteral("Watch on All Devices: 0 rows added, %1 skipped (already watched)")
                 .arg(kControllers));

    const WatchModel* model = window.WatchTAB->model();
    QCOMPARE(model->rowCount(), 2 * kControllers);
    QCOMPARE(model->data(model->index(1, kWatchDevice), Qt::DisplayRole).toString(),
             QStringLiteral("127.0.0.3:502"));
    QCOMPARE(model->data(model->index(kControllers, kWatchDevice), Qt::DisplayRole).toString(),
             QStringLiteral("127.0.0.2:161"));
    const auto all_read = [model] {
      for (std::size_t i = 0; i < model->Count(); ++i) {
        if (!model->At(i).value) return false;
      }
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(all_read(), kLimitMs);
    std::map<std::string, double> modbus_tenths;
    for (std::size_t i = 0; i < model->Count(); ++i) {
      const WatchRow& row = model->At(i);
      QCOMPARE(row.errors, std::uint64_t{0});
      QVERIFY(*row.value >= 170 && *row.value <= 250);
      if (row.request.kind == watch::SourceKind::Modbus) modbus_tenths[row.request.host] = *row.value;
    }
    QCOMPARE(modbus_tenths.size(), std::size_t{kControllers});
    // Both protocols read the same controller: the same tenths, or the next as it changes.
    for (std::size_t i = 0; i < model->Count(); ++i) {
      const WatchRow& row = model->At(i);
      if (row.request.kind != watch::SourceKind::Snmp) continue;
      QVERIFY(std::abs(modbus_tenths.at(row.request.host) - *row.value) <= 1);
    }
    net::SetInterfaceLister({});
  }
};

int main(int argc, char** argv) {
  const bool isolated = testing_support::IsolateNetwork();
  QApplication application(argc, argv);
  WatchSimTest test(isolated);
  return QTest::qExec(&test, argc, argv);
}

#include "watch_sim_test.moc"
