// The Discovery page: starting a discovery run, the devices table with its actions, hints,
// looks and copy commands, and the login used for device requests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hlavna/pages/page.h"
#include "komumikacna/workers/request_worker.h"

class QAction;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class DeviceTableModel;
class DeviceTable;
struct MenuSettings;

class DiscoveryPage : public Page {
  Q_OBJECT

 public:
  // `status`: the window's status bar; `settings`: the Settings menu's ticks, read when used.
  DiscoveryPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status,
                const MenuSettings& settings);

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void HandleNotify(Notification& notification) override;

  void DiscoveryBClick();
  void NajdeneSGDblClick();
  void NajdeneSGKeyPress(QKeyEvent* event);
  // Asks the device of a row (0 for the first) for its model and firmware off the window's
  // thread; its cells are filled when the answer comes, unless a new discovery has cleared
  // the rows meanwhile.
  void QueryModelFirmware(int row);
  void OpenDeviceWebPage(const QString& address);
  void copyMNIClick();
  void CopyRowMNIClick();
  void CopyAllMNIClick();

  // The login for device requests: the defaults when the Settings menu says so, else the
  // user name and password fields.
  std::pair<std::string, std::string> DeviceCredentials() const;
  // Every listed device's host, in table order, taken from its address as the Serial / MAC
  // double-click takes it (the Watch adds a request for each, on its own page's port).
  std::vector<std::string> DeviceHosts() const;
  // Widens the last column to fill the table.
  void StretchLastColumn();

  DeviceTable* NajdeneSG = nullptr;
  QPushButton* DiscoveryB = nullptr;
  QLineEdit* usernameLE = nullptr;
  QLineEdit* passLE = nullptr;
  QLineEdit* broadcadrLE = nullptr;
  QMenu* najdenePM = nullptr;
  QAction* copyMNI = nullptr;
  QAction* CopyRowMNI = nullptr;
  QAction* CopyAllMNI = nullptr;

 signals:
  // A hostname cell was chosen: the device's status is wanted (host:port).
  void deviceStatusWanted(const QString& host_port);
  // A serial cell was chosen: Modbus and SNMP requests are to go to this device.
  void deviceChosen(const QString& host);

 private:
  QStatusBar* status_;
  const MenuSettings& settings_;
  DeviceTableModel* devices_ = nullptr;
  // Model and firmware queries: some controllers refuse many requests at once.
  komumikacna::BoundedRequests model_queries_{8, komumikacna::NotifyCode::ModelFirmwareIdle};
};
