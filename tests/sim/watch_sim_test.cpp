// The Watch page against a fleet of simulated controllers: "Watch on All Devices" on the
// Modbus and SNMP pages adds a row per device in the Discovery table, and every row reads
// its own controller's temperature, in tenths by both protocols. Loopback addresses of this
// process's own; high ports, so no root is needed.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QTest>
#include <cmath>
#include <map>
#include <memory>
#include <unistd.h>

#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/net/local_addresses.h"
#include "komumikacna/settings.h"
#include "sim_process.h"

using namespace komumikacna;

namespace {

constexpr int kControllers = 300;

// 127.N.M.2 on: a range of this process's own.
std::string Address(int host) {
  const int tag = static_cast<int>(getpid() % 60000);
  return "127." + std::to_string(100 + tag / 250) + "." + std::to_string(tag % 250) + "." +
         std::to_string(host);
}

}  // namespace

class WatchSimTest : public QObject {
  Q_OBJECT

 private slots:
  void watchOnAllDevicesReadsEveryController() {
    testing_support::SimProcess sim({"--count", std::to_string(kControllers), "--first-address",
                                     Address(2), "--http-port", "8080", "--modbus-port", "1502",
                                     "--snmp-port", "1161", "--interval", "0"});
    QVERIFY2(sim.WaitForLine("Ctrl+C stops."), sim.Output().c_str());
    ResetSettings();
    SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    TKOVRAF window;
    window.AutoFwMN->setChecked(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The Discovery table lists the controllers as a discovery would.
    std::vector<std::string> addresses;
    // Consecutive addresses past .255 carry into the third octet as the simulator counts.
    {
      const std::string first = Address(2);
      unsigned a = 0, b = 0, c = 0, d = 0;
      QCOMPARE(std::sscanf(first.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4);
      std::uint32_t value = a << 24 | b << 16 | c << 8 | d;
      for (int i = 0; i < kControllers; ++i, ++value) {
        addresses.push_back(std::to_string(value >> 24) + "." + std::to_string(value >> 16 & 255) +
                            "." + std::to_string(value >> 8 & 255) + "." +
                            std::to_string(value & 255));
      }
    }
    for (const std::string& address : addresses) {
      window.HandleNotify(NotifyCode::DeviceHostname, "iosim", {});
      window.HandleNotify(NotifyCode::DeviceSerial, "02:6B:76:00:00:00", {});
      window.HandleNotify(NotifyCode::DeviceAddress, address, {});
    }
    QCOMPARE(window.DiscoveryTAB->DeviceAddresses(), addresses);

    ModbusPage* modbus = window.ModbusTAB;
    modbus->prte->setValue(1502);
    modbus->funcSPE->setValue(3);
    modbus->regSPE->setValue(1005);  // temperature in tenths
    modbus->dataSPE->setValue(1);
    modbus->ModFmCB->setCurrentIndex(0);
    QTest::mouseClick(modbus->watchAllB, Qt::LeftButton);
    SnmpPage* snmp = window.SnmpTAB;
    snmp->smnpporte->setValue(1161);
    snmp->OIDprefixLE->setText("1.3.6.1.4.1.38783.");
    snmp->OIDidLE->setText("3.1.0");
    QTest::mouseClick(snmp->watchAllB, Qt::LeftButton);

    const WatchModel* model = window.WatchTAB->model();
    QCOMPARE(model->rowCount(), 2 * kControllers);
    const auto all_read = [model] {
      for (std::size_t i = 0; i < model->Count(); ++i) {
        if (!model->At(i).value) return false;
      }
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(all_read(), 20000);
    std::map<std::string, double> modbus_tenths;
    for (std::size_t i = 0; i < model->Count(); ++i) {
      const WatchRow& row = model->At(i);
      QCOMPARE(row.errors, std::uint64_t{0});
      QVERIFY(*row.value >= 170 && *row.value <= 250);
      if (row.request.kind == watch::SourceKind::Modbus) modbus_tenths[row.request.host] = *row.value;
    }
    // Both protocols read the same controller: the same tenths, or the next as it changes.
    for (std::size_t i = 0; i < model->Count(); ++i) {
      const WatchRow& row = model->At(i);
      if (row.request.kind != watch::SourceKind::Snmp) continue;
      QVERIFY(std::abs(modbus_tenths.at(row.request.host) - *row.value) <= 1);
    }
    SetInterfaceLister({});
  }
};

QTEST_MAIN(WatchSimTest)
#include "watch_sim_test.moc"
