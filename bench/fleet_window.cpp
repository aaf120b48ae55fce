// The real window (offscreen) discovering a fleet of simulated controllers with model and
// firmware, and the same while some of its requests go to addresses that never answer.
//
//   build/src/sim/fleet_window [--count N]      (root: it runs in a network namespace of its own)
//
// Run 1: discovery of N controllers (kovraf-sim on loopback addresses): time from Start to
// every row listed and to the last row's firmware shown, and the event loop's worst lateness.
// Run 2: the same discovery, with three more replies naming addresses whose SYNs a route
// swallows, and an SNMP Get and a Modbus send to such an address started with it: when the
// simulated rows and the silent rows got their cells, when the two pages were free again, and
// the event loop's worst lateness over all of it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hlavna/devices/device_columns.h"
#include "hlavna/devices/device_table.h"
#include "hlavna/devices/device_table_model.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "run_program.h"
#include "sim_process.h"
#include "window_bench_support.h"

namespace {

using namespace std::chrono_literals;
using komumikacna::NotifyCode;
using bench_support::RunUntil;

// SYNs to this network go to the namespace's loopback device and are dropped there.
constexpr const char* kSilentNet = "10.78.0.0/24";
constexpr const char* kSilentHosts[] = {"10.78.0.2", "10.78.0.3", "10.78.0.4"};
constexpr const char* kSilentPeer = "10.78.0.5";

// Passes everything on to the window, noting when silent rows' firmware cells were posted,
// and sends the silent rows' discovery replies once the window's discovery socket has
// taken its first reply (so it is bound and listening).
class Relay : public komumikacna::UiSink {
 public:
  explicit Relay(TKOVRAF& window) : window_(window) { clock_.start(); }
  void Deliver(NotifyCode code, std::string text, komumikacna::Payload payload) override {
    if (code == NotifyCode::DeviceHostname && inject_ && !injected_.exchange(true)) {
      InjectSilentReplies();
    }
    if (code == NotifyCode::DeviceFirmware && text.empty()) {
      silent_cells_ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
      ++empty_firmware_;
    }
    window_.Deliver(code, std::move(text), payload);
  }
  void Arm() {
    inject_ = true;
    injected_ = false;
    empty_firmware_ = 0;
    clock_.restart();
  }
  int EmptyFirmware() const { return empty_firmware_; }
  double SilentCellsMs() const { return silent_cells_ms_; }

 private:
  static void InjectSilentReplies() {
    net::UdpSocket socket;
    socket.SetDestination("127.0.0.1", "30303");
    int n = 0;
    for (const char* host : kSilentHosts) {
      ++n;
      socket.SendTo("silent-" + std::to_string(n) + "\r\n02:00:00:00:0A:0" + std::to_string(n) +
                    "\r\nhttp://" + host + "\r\n");
    }
  }

  TKOVRAF& window_;
  QElapsedTimer clock_;
  std::atomic<bool> inject_{false};
  std::atomic<bool> injected_{false};
  std::atomic<int> empty_firmware_{0};
  std::atomic<double> silent_cells_ms_{0};
};

// Watches the devices table: when the rows of the simulated controllers were all listed and
// when all of their firmware cells were shown.
class TableWatch {
 public:
  TableWatch(const DeviceTableModel* devices, int count) : devices_(devices), count_(count) {
    QObject::connect(devices, &QAbstractItemModel::rowsInserted, devices,
                     [this](const QModelIndex&, int first, int last) {
                       for (int row = first; row <= last; ++row) {
                         if (Simulated(row) && ++listed_ == count_) listed_ms_ = Now();
                       }
                     });
    QObject::connect(devices, &QAbstractItemModel::dataChanged, devices,
                     [this](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                       if (top_left.column() > kFirmwareColumn ||
                           bottom_right.column() < kFirmwareColumn) {
                         return;
                       }
                       for (int row = top_left.row(); row <= bottom_right.row(); ++row) {
                         if (Simulated(row) && !devices_->Device(row)->firmware.isEmpty() &&
                             ++firmware_ == count_) {
                           firmware_ms_ = Now();
                         }
                       }
                     });
  }
  void Start() {
    listed_ = firmware_ = 0;
    listed_ms_ = firmware_ms_ = -1;
    clock_.start();
  }
  bool Complete() const { return firmware_ >= count_ && listed_ >= count_; }
  int Firmware() const { return firmware_; }
  double ListedMs() const { return listed_ms_; }
  double FirmwareMs() const { return firmware_ms_; }

 private:
  double Now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
  // A row of a simulated controller, not of a silent address.
  bool Simulated(int row) const {
    const DeviceRecord* device = devices_->Device(row);
    return device != nullptr && !device->hostname.startsWith("silent-");
  }
  const DeviceTableModel* devices_;
  int count_;
  int listed_ = 0;
  int firmware_ = 0;
  double listed_ms_ = -1;
  double firmware_ms_ = -1;
  QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
  }
  if (!testing_support::IsolateNetwork()) {
    std::fprintf(stderr, "fleet_window needs a network namespace of its own: run it as root.\n");
    return 1;
  }
  const char* ip_tool = access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
  const testing_support::ProgramResult route = testing_support::RunProgram(
      ip_tool, {"ip", "route", "add", kSilentNet, "dev", "lo"}, {}, 10s);
  if (route.exit_code != 0) {
    std::fprintf(stderr, "cannot add the silent route: %s\n", route.output.c_str());
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);

  testing_support::SimProcess sim({"--count", std::to_string(count), "--interval", "0"});
  if (!sim.WaitForLine("Ctrl+C stops.", 60s)) {
    std::fprintf(stderr, "the simulator did not start:\n%s\n", sim.Output().c_str());
    return 1;
  }
  komumikacna::ResetSettings();
  // The namespace has only loopback, which discovery leaves out; this stands for the
  // machine's own interface.
  net::SetInterfaceLister(
      [] { return std::optional<std::vector<std::string>>({"127.0.0.1"}); });
  TKOVRAF window;
  window.show();
  DiscoveryPage* discovery = window.DiscoveryTAB;
  discovery->broadcadrLE->setText("127.255.255.255");
  // The servers that start with the window settle first.
  bench_support::RunFor(500ms);
  Relay relay(window);
  komumikacna::SetMainWindowHandle(&relay);
  TableWatch watch(discovery->NajdeneSG->Devices(), count);
  bench_support::LatenessProbe probe;

  std::printf("fleet_window: %d simulated controllers on loopback, the offscreen window\n", count);
  // Run 1.
  watch.Start();
  probe.Start();
  discovery->DiscoveryBClick();
  const bool complete = RunUntil([&] { return watch.Complete(); }, 60s);
  RunUntil([&] { return discovery->DiscoveryB->isEnabled(); }, 30s);
  probe.Stop();
  std::printf(
      "run 1: %d rows listed %.0f ms after Start; firmware of %d rows, the last %.0f ms "
      "after Start%s; event loop late by at most %.1f ms\n",
      count, watch.ListedMs(), watch.Firmware(), watch.FirmwareMs(),
      complete ? "" : " (INCOMPLETE after 60 s)", probe.WorstMs());

  // Run 2: the same with three silent rows, an SNMP Get and a Modbus send to a silent peer.
  window.SnmpTAB->snmpaddrLE->setText(kSilentPeer);
  window.ModbusTAB->adre->setText(kSilentPeer);
  relay.Arm();
  watch.Start();
  probe.Start();
  QElapsedTimer clock;
  clock.start();
  discovery->DiscoveryBClick();
  window.SnmpTAB->snmpGetBClick();
  window.ModbusTAB->ModBtnClick();
  double snmp_ms = -1, modbus_ms = -1;
  const bool all_done = RunUntil(
      [&] {
        if (snmp_ms < 0 && window.SnmpTAB->snmpGetB->isEnabled())
          snmp_ms = static_cast<double>(clock.elapsed());
        if (modbus_ms < 0 && window.ModbusTAB->ModBtn->isEnabled())
          modbus_ms = static_cast<double>(clock.elapsed());
        return watch.Complete() && relay.EmptyFirmware() >= 3 && snmp_ms >= 0 && modbus_ms >= 0;
      },
      60s);
  probe.Stop();
  std::printf(
      "run 2: %d simulated rows with firmware %.0f ms after Start; the 3 silent rows' "
      "cells posted %.0f ms after Start (connect limit %d ms); SNMP Get to a silent peer "
      "ended after %.0f ms, Modbus send after %.0f ms%s; event loop late by at most "
      "%.1f ms\n",
      watch.Firmware(), watch.FirmwareMs(), relay.SilentCellsMs(),
      net::kConnectLimitMs, snmp_ms, modbus_ms,
      all_done ? "" : " (INCOMPLETE after 60 s)", probe.WorstMs());
  komumikacna::SetMainWindowHandle(&window);
  net::SetInterfaceLister({});
  sim.Stop(10s);
  return complete && all_done ? 0 : 1;
}
