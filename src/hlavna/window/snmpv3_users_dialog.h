// Settings > "SNMPv3 Users...": the run's SNMPv3 users in a table, added, edited and removed.
// Every change applies at once, from the trap receiver's next message on; passwords are never
// shown.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "snmp/usm_users.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Opens the users dialog on the run's users (snmp::SnmpV3Users()) and returns when it closes.
void ShowSnmpV3UsersDialog(QWidget* parent);

// One user's name, protocols and passwords. OK keeps it open while `problem` finds fault.
class SnmpV3UserEditor : public QDialog {
  Q_OBJECT

 public:
  SnmpV3UserEditor(const snmp::UsmUser& user,
                   std::function<std::string(const snmp::UsmUser&)> problem, QWidget* parent);
  snmp::UsmUser User() const;
  void accept() override;

  QLineEdit* NameED;
  QComboBox* AuthCB;
  QLineEdit* AuthPasswordED;
  QComboBox* PrivCB;
  QLineEdit* PrivPasswordED;
  QLabel* ProblemLB;
  QDialogButtonBox* Buttons;

 private:
  // Password fields, and privacy at all, only where a protocol asks for them.
  void FollowProtocols();

  std::function<std::string(const snmp::UsmUser&)> problem_;
};

class SnmpV3UsersDialog : public QDialog {
  Q_OBJECT

 public:
  SnmpV3UsersDialog(snmp::UsmUserList& users, QWidget* parent);

  QTableWidget* UsersSG;
  QPushButton* AddB;
  QPushButton* EditB;
  QPushButton* RemoveB;
  QDialogButtonBox* Buttons;

 private:
  void AddUser();
  void EditUser();
  void RemoveUser();
  // Runs the editor on `user`; true with the list changed when it was accepted.
  bool Edit(snmp::UsmUser user, int row);
  void Apply(std::vector<snmp::UsmUser> users);
  void ShowUsers();
  void FollowSelection();

  snmp::UsmUserList& users_;
  std::vector<snmp::UsmUser> shown_;
};
