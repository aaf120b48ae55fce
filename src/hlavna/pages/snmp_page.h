// The SNMP page: one SNMPv2c Get or Set per press, reported in snmpMO. The exchange runs off
// the window's thread; both buttons stay disabled until it has ended (up to its 5 s time-out).
#pragma once

#include <string>
#include <vector>

#include "hlavna/pages/page.h"
#include "komumikacna/watch/watch_request.h"

class LogView;
class QComboBox;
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
  // The device the requests go to.
  void UseDevice(const QString& host);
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

  QPushButton* pressed_ = nullptr;  // the button of the request running
};
