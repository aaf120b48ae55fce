// The SNMP page: one Get or Set per press in SNMPv1, v2c or v3 (as a user of Settings >
// "SNMPv3 Users..."), reported in snmpMO, and SNMP Walk of a subtree into a table as the rows
// arrive. Every exchange runs off the window's thread; one runs at a time, the other buttons
// disabled until it has ended. A walk runs until its subtree ends or "Stop Walk" is pressed.
#pragma once

#include <string>
#include <vector>

#include "hlavna/pages/page.h"
#include "komumikacna/workers/worker.h"
#include "komumikacna/watch/watch_request.h"

class LogView;
class QComboBox;
class QTableView;
class WalkResultsModel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace snmp {
struct SnmpPageInput;
}

class SnmpPage : public Page {
  Q_OBJECT

 public:
  SnmpPage(QTabWidget* tabs, Anchors& anchors);

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void HandleNotify(Notification& notification) override;

  void snmpGetBClick();
  void snmpSetBClick();
  void snmpWalkBClick();
  // The device the requests go to.
  void UseDevice(const QString& host);
  // The version drop-down's items again from the run's SNMPv3 users; the choice stays when
  // its user is still there.
  void FollowUsers();
  // The Get "Add to Watch" adds: device, port, OID, and the version and credentials.
  komumikacna::watch::WatchRequest WatchRequestNow() const;

  QPushButton* snmpGetB = nullptr;
  LogView* snmpMO = nullptr;
  QLineEdit* OIDprefixLE = nullptr;
  QLineEdit* OIDidLE = nullptr;
  QLineEdit* snmpaddrLE = nullptr;
  QLineEdit* readComLE = nullptr;
  QLineEdit* writeComLE = nullptr;
  QPushButton* snmpSetB = nullptr;
  QLineEdit* snmpValueLE = nullptr;
  QComboBox* snmpvaluecb = nullptr;
  QSpinBox* smnpporte = nullptr;
  QComboBox* snmpVersionCB = nullptr;
  QPushButton* snmpWalkB = nullptr;
  QTableView* walkTV = nullptr;
  WalkResultsModel* walkRows = nullptr;
  QPushButton* addWatchB = nullptr;
  QPushButton* watchAllB = nullptr;

 private:
  snmp::SnmpPageInput Input() const;
  // The one place where a watched Get's version and credentials are read from the page.
  komumikacna::watch::SnmpAccess WatchAccess() const;
  // Disables both buttons, `first` first, and runs `action` on the fields off this thread;
  // when it ends they are enabled in the same order.
  void StartAction(QPushButton* first, QPushButton* second,
                   std::vector<std::string> (*action)(const snmp::SnmpPageInput&));

  void WalkEnded();
  void CopyWalkRows(bool whole_table);
  void UseWalkRow(const QModelIndex& index);

  QPushButton* pressed_ = nullptr;  // the button of the request running
  komumikacna::WorkerHandle walk_;
  bool walking_ = false;
};
