// The network outlets the window sends to: at most one InfluxDB and one MQTT outlet, each fed
// the Watch table's samples and, through the window's event fan-out, its traps and pushes.
// The window's thread only. Starting or stopping one waits for its delivery thread to end
// (up to about 2 s), never for the network.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/outlets/influx_outlet.h"
#include "komumikacna/outlets/mqtt_outlet.h"
#include "komumikacna/outlets/outlet_status.h"
#include "komumikacna/watchlist/watch_list.h"

class WindowEventOutlets;
namespace komumikacna::watch {
class WatchTable;
}

// One outlet's line, e.g. "InfluxDB: holding 1234 (peer down since 14:03:27)" or
// "MQTT: sending, dropped 20"; `name` as shown. Times in local time.
QString OutletStatusText(std::string_view name, const komumikacna::outlets::OutletStatus& status);
// What went wrong last, for the line's tool tip: its last error and its spool's problem.
QString OutletProblemText(std::string_view name, const komumikacna::outlets::OutletStatus& status);

// A watch list's network outlets as the window starts them: file names already made absolute.
struct ListOutlets {
  std::optional<komumikacna::watchlist::InfluxOutletSpec> influx;
  std::optional<komumikacna::watchlist::MqttOutletSpec> mqtt;
  std::string spool;      // the list's spool folder; empty: it names none
  std::string client_id;  // for MQTT when the list names none
  bool Any() const { return influx || mqtt; }
};

class WindowOutlets {
 public:
  // `table` must outlive this.
  WindowOutlets(komumikacna::watch::WatchTable& table, std::shared_ptr<WindowEventOutlets> events);
  ~WindowOutlets();
  WindowOutlets(const WindowOutlets&) = delete;
  WindowOutlets& operator=(const WindowOutlets&) = delete;

  // Each replaces the outlet of its kind that runs (that one is stopped first).
  void StartInflux(komumikacna::outlets::InfluxOptions options);
  void StartMqtt(komumikacna::outlets::MqttOptions options);
  void StopAll();

  bool Running() const { return influx_ || mqtt_; }
  // One line for each running outlet, joined; and their problems, one a line.
  QString StatusText() const;
  QString ProblemText() const;

 private:
  void StopInflux();
  void StopMqtt();

  komumikacna::watch::WatchTable& table_;
  std::shared_ptr<WindowEventOutlets> events_;
  std::unique_ptr<komumikacna::outlets::InfluxOutlet> influx_;
  std::unique_ptr<komumikacna::outlets::MqttOutlet> mqtt_;
};
