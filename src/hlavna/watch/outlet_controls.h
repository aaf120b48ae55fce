// Watch > "Send to...": its menu, the network outlets it starts and stops, and the line under
// the table that says how they fare, refreshed twice a second while any runs.
#pragma once

#include <QObject>
#include <string>

#include "hlavna/watch/window_outlets.h"

class Anchors;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

class OutletControls : public QObject {
  Q_OBJECT

 public:
  // The button and the line at their design places on `page`; `table` must outlive the
  // outlets (StopSending before it goes).
  OutletControls(QWidget* page, Anchors& anchors, komumikacna::watch::WatchTable& table);

  // The outlets of the list the window opened, offered by "The Watch List's Outlets".
  void SetList(ListOutlets list);

  // The menu's entries: a dialog each, then the start.
  void SendToInfluxClick();
  void SendToMqttClick();
  void SendToListClick();
  // Each replaces the outlet of its kind that runs.
  void StartInflux(komumikacna::outlets::InfluxOptions options);
  void StartMqtt(komumikacna::outlets::MqttOptions options);
  // The list's outlets, keeping what waits under `spool`.
  void StartList(const std::string& spool);
  void StopSending();
  // The same without a word in the Log: the window closes.
  void Close();
  // Refreshes the line (and shows or hides it).
  void ShowStatus();
  bool Running() const { return outlets_.Running(); }

  QPushButton* sendB;
  QMenu* sendMN;
  QAction* influxMN;
  QAction* mqttMN;
  QAction* listMN;
  QAction* stopMN;
  QLabel* outletsLB;

 private:
  void Follow();

  QWidget* page_;
  WindowOutlets outlets_;
  ListOutlets list_;
  QTimer* timer_;
  // What the dialogs offer next time: the last choices, without their secrets.
  komumikacna::outlets::InfluxOptions shown_influx_;
  komumikacna::outlets::MqttOptions shown_mqtt_;
};
