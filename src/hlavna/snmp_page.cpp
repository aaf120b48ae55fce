// The SNMP page: one SNMPv2c Get or Set per press, reported in snmpMO. The exchange runs
// on this thread and blocks the window for up to its 5 s time-out.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "hlavna/event_hook.h"
#include "hlavna/memo.h"
#include "hlavna/tkovraf.h"
#include "hlavna/typed_key.h"
#include "snmp/snmp_get_set.h"

namespace {

snmp::SnmpPageInput PageInput(const TKOVRAF& window) {
  snmp::SnmpPageInput input;
  input.address = DisplayToBytes(window.snmpaddrLE->text());
  input.port = std::to_string(window.smnpporte->value());
  input.oid_prefix = DisplayToBytes(window.OIDprefixLE->text());
  input.oid_id = DisplayToBytes(window.OIDidLE->text());
  input.read_community = DisplayToBytes(window.readComLE->text());
  input.write_community = DisplayToBytes(window.writeComLE->text());
  input.value = DisplayToBytes(window.snmpValueLE->text());
  input.value_type_position = window.snmpvaluecb->currentIndex();
  return input;
}

// Disabled now, and painted so, since the window does not repaint during the exchange.
void Disable(QPushButton* first, QPushButton* second) {
  first->setEnabled(false);
  second->setEnabled(false);
  first->repaint();
  second->repaint();
}

}  // namespace

void TKOVRAF::ConnectSnmpPage() {
  connect(snmpGetB, &QPushButton::clicked, this, &TKOVRAF::snmpGetBClick);
  connect(snmpSetB, &QPushButton::clicked, this, &TKOVRAF::snmpSetBClick);
  for (QLineEdit* field : {OIDprefixLE, OIDidLE}) {
    EventHook::Install(field, QEvent::KeyPress, [](QEvent* event) {
      return RejectsTypedCharacter(static_cast<QKeyEvent*>(event),
                                   [](char c) { return snmp::FilterOidKey(c) != '\0'; });
    });
  }
}

void TKOVRAF::snmpGetBClick() {
  Disable(snmpGetB, snmpSetB);
  for (const std::string& line : snmp::SnmpGetAction(PageInput(*this))) AddMemoLines(snmpMO, line);
  snmpGetB->setEnabled(true);
  snmpSetB->setEnabled(true);
}

void TKOVRAF::snmpSetBClick() {
  Disable(snmpSetB, snmpGetB);
  for (const std::string& line : snmp::SnmpSetAction(PageInput(*this))) AddMemoLines(snmpMO, line);
  snmpSetB->setEnabled(true);
  snmpGetB->setEnabled(true);
}
