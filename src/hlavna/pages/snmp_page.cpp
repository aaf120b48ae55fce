#include "hlavna/pages/snmp_page.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/logs/display_text.h"
#include "hlavna/window/event_hook.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "hlavna/window/typed_key.h"
#include "hlavna/watch/watch_buttons.h"
#include "komumikacna/workers/request_worker.h"
#include "komumikacna/settings.h"
#include "snmp/snmp_get_set.h"

SnmpPage::SnmpPage(QTabWidget* tabs, Anchors& anchors) : Page(tabs, "SnmpTAB", "SNMP", anchors) {
  snmpGetB = Named(new QPushButton(QStringLiteral("SNMP Get"), this), "snmpGetB");
  anchors_.Place(snmpGetB, QRect(600, 32, 102, 33));
  snmpMO = NewLog(this, "snmpMO", " HTTP server communication log ");
  anchors_.Place(snmpMO, QRect(16, 139, 760, 185), kAllSides);
  OIDprefixLE =
      NewLabeledEdit(anchors_, this, "OIDprefixLE", "OID &Prefix",
                     QStringLiteral("1.3.6.1.4.1.38783."), QRect(240, 32, 168, 23), kTopLeft);
  OIDidLE = NewLabeledEdit(anchors_, this, "OIDidLE", "OID &Id", QStringLiteral("5.1.1.0"),
                           QRect(424, 32, 152, 23), kTopLeft);
  snmpaddrLE = NewLabeledEdit(anchors_, this, "snmpaddrLE", "Device Address", QString(),
                              QRect(16, 32, 136, 23), kTopLeft, " IP Address or Hostname ");
  readComLE = NewLabeledEdit(anchors_, this, "readComLE", "Read Comunity",
                             QString::fromStdString(komumikacna::DefaultReadCommunity()),
                             QRect(16, 90, 136, 23), kTopLeft);
  writeComLE = NewLabeledEdit(anchors_, this, "writeComLE", "Write Comunity",
                              QString::fromStdString(komumikacna::DefaultWriteCommunity()),
                              QRect(168, 90, 136, 23), kTopLeft);
  snmpSetB = Named(new QPushButton(QStringLiteral("SNMP Set"), this), "snmpSetB");
  anchors_.Place(snmpSetB, QRect(600, 90, 102, 33));
  snmpValueLE = NewLabeledEdit(anchors_, this, "snmpValueLE", "Value", QStringLiteral("1"),
                               QRect(472, 90, 104, 23), kTopLeft);
  snmpvaluecb = NewList(this, "snmpvaluecb",
                        {"BOOL", "INTEGER", "OCTSTR", "NULL", "OBJID", "ENUM", "SEQ", "SETOF",
                         "IPADDR", "COUNTER", "GAUGE", "TIMETICKS", "OPAQUE", "COUNTER64"},
                        1, " value type ");
  anchors_.Place(snmpvaluecb, QRect(328, 90, 100, 23));
  smnpporte = NewSpin(this, "smnpporte", 1, 65534, 161, " UDP port ");
  anchors_.Place(smnpporte, QRect(160, 32, 64, 23));

  std::tie(addWatchB, watchAllB) =
      NewWatchButtons(this, anchors_, QRect(708, 32, 84, 33), QRect(708, 90, 84, 33));
  watchAllB->setText(QStringLiteral("Watch on\nAll Devices"));

  connect(snmpGetB, &QPushButton::clicked, this, &SnmpPage::snmpGetBClick);
  connect(snmpSetB, &QPushButton::clicked, this, &SnmpPage::snmpSetBClick);
  for (QLineEdit* field : {OIDprefixLE, OIDidLE}) {
    EventHook::Install(field, QEvent::KeyPress, [](QEvent* event) {
      return RejectsTypedCharacter(static_cast<QKeyEvent*>(event),
                                   [](char c) { return snmp::FilterOidKey(c) != '\0'; });
    });
  }
}

void SnmpPage::UseDevice(const QString& host) { snmpaddrLE->setText(host); }

snmp::SnmpPageInput SnmpPage::Input() const {
  snmp::SnmpPageInput input;
  input.address = DisplayToBytes(snmpaddrLE->text());
  input.port = std::to_string(smnpporte->value());
  input.oid_prefix = DisplayToBytes(OIDprefixLE->text());
  input.oid_id = DisplayToBytes(OIDidLE->text());
  input.read_community = DisplayToBytes(readComLE->text());
  input.write_community = DisplayToBytes(writeComLE->text());
  input.value = DisplayToBytes(snmpValueLE->text());
  input.value_type_position = snmpvaluecb->currentIndex();
  return input;
}

std::vector<komumikacna::NotifyCode> SnmpPage::Codes() const {
  return {komumikacna::NotifyCode::SnmpIdle, komumikacna::NotifyCode::SnmpLogAdd};
}

void SnmpPage::HandleNotify(Notification& notification) {
  if (notification.code == komumikacna::NotifyCode::SnmpLogAdd) {
    AddMemoLines(snmpMO, notification.text);
  } else if (notification.code == komumikacna::NotifyCode::SnmpIdle) {
    QPushButton* first = pressed_ != nullptr ? pressed_ : snmpGetB;
    SetEnabledKeepingFocus(first, true);
    SetEnabledKeepingFocus(first == snmpGetB ? snmpSetB : snmpGetB, true);
    pressed_ = nullptr;
  }
}

void SnmpPage::StartAction(QPushButton* first, QPushButton* second,
                           std::vector<std::string> (*action)(const snmp::SnmpPageInput&)) {
  if (!first->isEnabled()) return;  // one request at a time
  pressed_ = first;
  SetEnabledKeepingFocus(first, false);
  SetEnabledKeepingFocus(second, false);
  komumikacna::StartRequest(
      [action, input = Input()] {
        for (const std::string& line : action(input)) {
          komumikacna::PostUiText(line, komumikacna::NotifyCode::SnmpLogAdd);
        }
      },
      komumikacna::NotifyCode::SnmpIdle);
}

void SnmpPage::snmpGetBClick() { StartAction(snmpGetB, snmpSetB, snmp::SnmpGetAction); }

void SnmpPage::snmpSetBClick() { StartAction(snmpSetB, snmpGetB, snmp::SnmpSetAction); }

komumikacna::watch::SnmpAccess SnmpPage::WatchAccess() const {
  komumikacna::watch::SnmpAccess access;
  access.version = 1;  // SNMPv2c, as the page's Get sends
  access.community = DisplayToBytes(readComLE->text());
  return access;
}

komumikacna::watch::WatchRequest SnmpPage::WatchRequestNow() const {
  const snmp::SnmpPageInput input = Input();
  komumikacna::watch::WatchRequest request;
  request.kind = komumikacna::watch::SourceKind::Snmp;
  request.host = input.address;
  request.port = static_cast<std::uint16_t>(smnpporte->value());
  request.oid = snmp::OidText(input.oid_prefix, input.oid_id);
  request.snmp = WatchAccess();
  return request;
}
