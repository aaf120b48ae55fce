// The SNMP page: one Get or Set per press in SNMPv1, v2c or v3 (as a user of Settings >
// "SNMPv3 Users..."), reported in snmpMO, and SNMP Walk of a subtree into a table as the rows
// arrive. Every exchange runs off the window's thread; one runs at a time, the other buttons
// disabled until it has ended. A walk runs until its subtree ends or "Stop Walk" is pressed.
// The OID fields take MIB names as well as numbers; the loaded modules name the walk's rows,
// read their values, and show the tree ("MIB Tree...") and walked tables ("Show as Table").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hlavna/pages/page.h"
#include "komumikacna/watch/watch_request.h"
#include "komumikacna/workers/worker.h"
#include "snmp/mib/mib_database.h"

class LogView;
class MibCatalog;
class MibTreeDialog;
class OidCompleter;
class QComboBox;
class QCompleter;
class QStringListModel;
class QTableView;
class WalkResultsModel;
class WalkTableDialog;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace snmp {
struct SnmpPageInput;
}

class SnmpPage : public Page {
  Q_OBJECT

 public:
  // `mibs` names OIDs and values; without it the page speaks numbers only.
  SnmpPage(QTabWidget* tabs, Anchors& anchors, MibCatalog* mibs = nullptr);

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
  // The Get "Add to Watch" adds: device, port, numeric OID, and the version and credentials.
  komumikacna::watch::WatchRequest WatchRequestNow() const;
  // Opens "MIB Tree" at the object the OID fields name, and "Show as Table" of the walk.
  void mibTreeBClick();
  void showTableBClick();
  MibTreeDialog* TreeDialog() const { return tree_; }
  WalkTableDialog* TableDialog() const { return table_; }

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
  QPushButton* showTableB = nullptr;
  QPushButton* mibTreeB = nullptr;

 private:
  snmp::SnmpPageInput Input() const;
  snmp::mib::DatabasePtr Mibs() const;
  // The fields with a name in them resolved to the numeric OID, and an enumerated value's
  // name to its number; nothing, and the reason in snmpMO under `action`, when the name is
  // unknown.
  std::optional<snmp::SnmpPageInput> RequestInput(const char* action);
  // The OID fields named another object: the Set type and the value's offers follow it.
  void FollowOid();
  void FollowMibs();
  void FollowWalkRows();
  void UseNode(snmp::mib::NodeId node);
  // The one place where a watched Get's version and credentials are read from the page.
  komumikacna::watch::SnmpAccess WatchAccess() const;
  // Disables both buttons, `first` first, and runs `action` on the fields off this thread;
  // when it ends they are enabled in the same order.
  void StartAction(QPushButton* first, QPushButton* second,
                   std::vector<std::string> (*action)(const snmp::SnmpPageInput&),
                   snmp::SnmpPageInput input);

  void WalkEnded();
  void CopyWalkRows(bool whole_table);
  void UseWalkRow(const QModelIndex& index);

  QPushButton* pressed_ = nullptr;  // the button of the request running
  komumikacna::WorkerHandle walk_;
  bool walking_ = false;
  MibCatalog* mibs_ = nullptr;
  OidCompleter* prefix_names_ = nullptr;
  OidCompleter* id_names_ = nullptr;
  QCompleter* value_names_ = nullptr;
  QStringListModel* enum_names_ = nullptr;
  snmp::mib::NodeId object_ = snmp::mib::kNoNode;  // the object the OID fields name
  MibTreeDialog* tree_ = nullptr;
  WalkTableDialog* table_ = nullptr;
};
