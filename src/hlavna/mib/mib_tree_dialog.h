// "MIB Tree": the loaded modules' tree beside the details of the node chosen, and a search
// by name whose results lead to their node. Double-click or Enter on a node hands it to the
// page that opened the dialog, which stays open beside it.
#pragma once

#include <QDialog>

#include "snmp/mib/mib_database.h"

class MibTreeModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPlainTextEdit;
class QTreeView;

class MibTreeDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MibTreeDialog(QWidget* parent = nullptr);

  // Shows `database` from now on; the current node stays current when it is still there.
  void SetDatabase(snmp::mib::DatabasePtr database);
  // Makes `node` current: its branch expanded, in sight, its details shown.
  void ShowNode(snmp::mib::NodeId node);
  snmp::mib::NodeId CurrentNode() const;

  QLineEdit* SearchLE = nullptr;
  QListWidget* FoundLW = nullptr;
  QLabel* FoundLB = nullptr;
  QTreeView* TreeTV = nullptr;
  QPlainTextEdit* DetailsMO = nullptr;

 signals:
  void NodeChosen(snmp::mib::NodeId node);

 private:
  void Search(const QString& text);
  void ShowDetails(const QModelIndex& current);

  MibTreeModel* model_ = nullptr;
  snmp::mib::DatabasePtr database_;
};
