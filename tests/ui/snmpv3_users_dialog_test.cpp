// The SNMPv3 users dialog: the run's users in a table with passwords masked; add, edit and
// remove change the run's list at once; a name given twice is refused in the editor; every
// control is named for assistive technology and reachable by Tab.
#include "hlavna/window/snmpv3_users_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "accessible_controls.h"
#include "snmp/usm_users.h"

using snmp::AuthModes;
using snmp::PrivModes;
using snmp::UsmUser;

namespace {

const UsmUser kOps{"ops", AuthModes::AuthSHA256, "secret123", PrivModes::PrivAES, "privpass1"};

// Runs `act` on the user editor that the next exec() opens; `act` closes it.
void OnNextEditor(const std::function<void(SnmpV3UserEditor&)>& act) {
  QTimer::singleShot(0, [act] {
    auto* editor = qobject_cast<SnmpV3UserEditor*>(QApplication::activeModalWidget());
    if (editor == nullptr) {
      QApplication::activeModalWidget()->close();  // fails below: nothing was changed
      return;
    }
    act(*editor);
  });
}

void Choose(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }

void Ok(SnmpV3UserEditor& editor) { editor.Buttons->button(QDialogButtonBox::Ok)->click(); }

QStringList RowTexts(const QTableWidget* table, int row) {
  QStringList texts;
  for (int column = 0; column < table->columnCount(); ++column)
    texts << table->item(row, column)->text();
  return texts;
}

}  // namespace

class SnmpV3UsersDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { snmp::SnmpV3Users().Set({kOps}); }
  void cleanup() { snmp::SnmpV3Users().Set({}); }

  void tableShowsTheUsersWithPasswordsMasked() {
    snmp::SnmpV3Users().Set({kOps, {"dev", std::nullopt, "", std::nullopt, ""}});
    SnmpV3UsersDialog dialog(snmp::SnmpV3Users(), nullptr);
    QCOMPARE(dialog.UsersSG->rowCount(), 2);
    const QString masked = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    QCOMPARE(RowTexts(dialog.UsersSG, 0),
             (QStringList{"ops", "SHA-256", masked, "AES-128", masked}));
    QCOMPARE(RowTexts(dialog.UsersSG, 1), (QStringList{"dev", "none", "", "none", ""}));
    QVERIFY(!dialog.EditB->isEnabled());
    QVERIFY(!dialog.RemoveB->isEnabled());
  }

  void addEditAndRemoveChangeTheRunsUsersAtOnce() {
    SnmpV3UsersDialog dialog(snmp::SnmpV3Users(), nullptr);
    dialog.show();

    // A second "ops" is refused in the editor, which stays open, and so is a password too
    // short to make a key from; then a new user is added.
    QString refusal;
    QString short_refusal;
    OnNextEditor([&refusal, &short_refusal](SnmpV3UserEditor& editor) {
      QTest::keyClicks(editor.NameED, "ops");
      Ok(editor);
      refusal = editor.isVisible() ? editor.ProblemLB->text() : QString();
      editor.NameED->setText("dev");
      Choose(editor.AuthCB, "MD5");
      QTest::keyClicks(editor.AuthPasswordED, "devpa");
      Ok(editor);
      short_refusal = editor.isVisible() ? editor.ProblemLB->text() : QString();
      QTest::keyClicks(editor.AuthPasswordED, "ss1");
      Choose(editor.PrivCB, "DES");
      QTest::keyClicks(editor.PrivPasswordED, "devpriv1");
      Ok(editor);
    });
    dialog.AddB->click();
    QCOMPARE(refusal, QString("user \"ops\" is given twice"));
    QCOMPARE(short_refusal, QString("user \"dev\": the authentication password has fewer than 8 "
                                    "characters (SNMPv3 needs at least 8)"));
    const UsmUser dev{"dev", AuthModes::AuthMD5, "devpass1", PrivModes::PrivDES, "devpriv1"};
    QCOMPARE(*snmp::SnmpV3Users().Get(), (std::vector<UsmUser>{kOps, dev}));
    QCOMPARE(dialog.UsersSG->currentRow(), 1);

    // Authentication "none" takes privacy and both passwords with it.
    OnNextEditor([](SnmpV3UserEditor& editor) {
      QCOMPARE(editor.NameED->text(), QString("dev"));
      QCOMPARE(editor.AuthPasswordED->echoMode(), QLineEdit::Password);
      Choose(editor.AuthCB, "none");
      QVERIFY(!editor.PrivCB->isEnabled());
      QVERIFY(!editor.AuthPasswordED->isEnabled());
      Ok(editor);
    });
    dialog.EditB->click();
    QCOMPARE(*snmp::SnmpV3Users().Get(),
             (std::vector<UsmUser>{kOps, {"dev", std::nullopt, "", std::nullopt, ""}}));

    OnNextEditor([](SnmpV3UserEditor& editor) {
      editor.Buttons->button(QDialogButtonBox::Cancel)->click();
    });
    dialog.EditB->click();
    QCOMPARE(snmp::SnmpV3Users().Get()->size(), std::size_t{2});

    dialog.UsersSG->setCurrentCell(0, 0);
    dialog.RemoveB->click();
    QCOMPARE(*snmp::SnmpV3Users().Get(),
             (std::vector<UsmUser>{{"dev", std::nullopt, "", std::nullopt, ""}}));
    QCOMPARE(dialog.UsersSG->rowCount(), 1);
  }

  void everyControlIsNamedAndReachableByTab() {
    SnmpV3UsersDialog dialog(snmp::SnmpV3Users(), nullptr);
    testing_support::ExpectNamedAndTabReachable(dialog, 3);
    SnmpV3UserEditor editor(
        kOps, [](const UsmUser&) { return std::string(); }, nullptr);
    testing_support::ExpectNamedAndTabReachable(editor, 3);
    QCOMPARE(editor.PrivPasswordED->accessibleName(), QString("Privacy password"));
  }
};

QTEST_MAIN(SnmpV3UsersDialogTest)
#include "snmpv3_users_dialog_test.moc"
