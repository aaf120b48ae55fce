// The SNMP page: one SNMPv2c Get or Set per press, reported in snmpMO. The exchange runs on
// the window's thread and blocks it for up to its 5 s time-out.
#pragma once

#include "hlavna/page.h"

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

  void snmpGetBClick();
  void snmpSetBClick();
  // The device the requests go to.
  void UseDevice(const QString& host);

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

 private:
  snmp::SnmpPageInput Input() const;
};
