// The SNMP page as a user meets it: Get and Set against a small agent on loopback, the
// buttons while an exchange runs, and the OID fields' key filter.
#include "hlavna/pages/snmp_page.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>

#include "hlavna/pages/walk_results_model.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "loopback_snmp_agent.h"
#include "net/local_addresses.h"
#include "shown_lines.h"
#include "snmp/usm_users.h"
#include "snmp_test_bytes.h"
#include "walk_test_agent.h"

using namespace komumikacna;
using testing_support::LoopbackSnmpAgent;

namespace {

// A copied row's first three fields (OID, Type, Value as received), without its line end.
QString WireFields(const QString& row) {
  // For "1.3\tINTEGER\t42\tname\tshown" this gives "1.3\tINTEGER\t42". The line end is still there
  // to remove only when a row has no more than three fields; otherwise it is cut off with the
  // rest.
  return row.section(QLatin1Char('\t'), 0, 2).remove(QLatin1Char('\n'));
}

// Records every enabled/disabled change of the two buttons, with the number of requests the
// agent had received at that moment.
class ButtonLog : public QObject {
 public:
  // Watches from its construction on, so it has to be made before the click it is to record. It
  // installs itself on both buttons, and Qt drops the filter when the log is destroyed.
  ButtonLog(TKOVRAF* window, const LoopbackSnmpAgent* agent) : agent_(agent) {
    for (QPushButton* button : {window->SnmpTAB->snmpGetB, window->SnmpTAB->snmpSetB})
      button->installEventFilter(this);
  }
  // One entry per change, in the order the events came, such as "snmpGetB off after 0".
  QStringList entries;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends this event after the state has changed, so isEnabled below gives the new state.
    if (event->type() == QEvent::EnabledChange) {
      // The cast holds because the filter is installed on these push buttons alone.
      const auto* button = static_cast<QPushButton*>(watched);
      entries << QStringLiteral("%1 %2 after %3")
                     .arg(button->objectName(), button->isEnabled() ? "on" : "off")
                     .arg(agent_->Requests().size());
    }
    // False passes the event on, so the button still handles it as usual.
    return false;
  }

 private:
  // Not owned; the agent has to outlive the log.
  const LoopbackSnmpAgent* agent_;
};

// Echoes the request's varbinds in a GetResponse, with the given value element.
std::string Reply(const std::string& oid, const std::string& value_element) {
  // Does not look at the request: the ID is fixed at 1, which fits the first request of a new
  // window, as the bytes expected in the Set test show. A test that sends more than one request
  // needs the ID from the request instead.
  return snmp_test::CommunityMessage(1, "quorin", 0xA2, 1,
                                     snmp_test::VarbindElement(oid, value_element));
}

}  // namespace

// Each test drives a new window with clicks and keys, and reads the outcome from the memo, the
// buttons and the bytes its agent received. Agents are local to a test, so they are gone before
// cleanup destroys the window. An exchange needs the event loop, so its results are waited for and
// not read at once.
class SnmpPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  QStringList MemoLines() {
    return testing_support::ShownLines(*window_, window_->SnmpTAB->snmpMO);
  }

  // To be called after init and before the click, since the page reads its target from these two
  // fields.
  void Target(const std::string& port) {
    window_->SnmpTAB->snmpaddrLE->setText(QStringLiteral("127.0.0.1"));
    window_->SnmpTAB->smnpporte->setValue(std::stoi(port));
  }

 private slots:
  void init() {
    ResetSettings();
    // Set before the window is built, so that the addresses it can see are the same on every
    // machine.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // The page has to be the current tab for its widgets to be visible and take the focus.
    window_->StrankyT->setCurrentWidget(window_->SnmpTAB);
  }
  void cleanup() {
    window_.reset();
    // The list of users is shared by the whole process, so users left in it would show up in the
    // next test's version list.
    snmp::SnmpV3Users().Set({});
    net::SetInterfaceLister({});
  }

  void getWithTheStartValuesReportsTheValue() {
    LoopbackSnmpAgent agent([](const std::string&) {
      return Reply("1.3.6.1.4.1.38783.5.1.1.0", snmp_test::Octets("21.5 C"));
    });
    Target(agent.Port());
    // Made after the target is set and before the click, so the log holds only what the exchange
    // does to the buttons.
    ButtonLog log(window_.get(), &agent);
    QTest::mouseClick(window_->SnmpTAB->snmpGetB, Qt::LeftButton);
    // The click has already disabled the button, so this waits for the end of the exchange.
    QTRY_VERIFY(window_->SnmpTAB->snmpGetB->isEnabled());

    const QStringList lines = MemoLines();
    // The time stamp, the request, one value and the empty rest.
    QCOMPARE(lines.size(), 4);
    // The time differs on each run, so only its shape is checked: eight digits, a dash, six
    // digits, a dot and three digits.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}\\.\\d{3}$")).match(lines[0]).hasMatch(),
        qPrintable(lines[0]));
    QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("SNMP Get:\t1.3.6.1.4.1.38783.5.1.1.0\t"
                                                       "From: 127.0.0.1:%1")
                                            .arg(QString::fromStdString(agent.Port())),
                                        QStringLiteral("Response MIB 0:\t21.5 C"), QString()}));
    // Both buttons go off before the agent has received anything and come back after its one
    // request, so a second exchange cannot be started in between. The pressed button changes
    // first.
    QCOMPARE(log.entries, (QStringList{"snmpGetB off after 0", "snmpSetB off after 0",
                                       "snmpGetB on after 1", "snmpSetB on after 1"}));
    // The request carried the read community.
    QCOMPARE(agent.Requests().size(), 1u);
    // A community message carries its community as plain bytes, so a search of the datagram finds
    // it.
    QVERIFY(agent.Requests()[0].find("quorin") != std::string::npos);
  }

  void setSendsTheChosenTypeAndReportsTheReply() {
    LoopbackSnmpAgent agent(
        [](const std::string&) { return Reply("1.3.6.1.2.1.1.4.0", snmp_test::Octets("Lab 3")); });
    Target(agent.Port());
    // The prefix has no dot at its end, so the page has to add one: with 4.0 it becomes
    // 1.3.6.1.2.1.1.4.0.
    window_->SnmpTAB->OIDprefixLE->setText(QStringLiteral("1.3.6.1.2.1.1"));
    window_->SnmpTAB->OIDidLE->setText(QStringLiteral("4.0"));
    window_->SnmpTAB->snmpValueLE->setText(QStringLiteral("Lab 3"));
    window_->SnmpTAB->snmpvaluecb->setCurrentIndex(2);  // OCTSTR
    ButtonLog log(window_.get(), &agent);
    QTest::mouseClick(window_->SnmpTAB->snmpSetB, Qt::LeftButton);
    QTRY_VERIFY(window_->SnmpTAB->snmpSetB->isEnabled());

    // A Set reports the value twice, once as the response and once as the varbind with index 0.
    QCOMPARE(MemoLines().mid(1),
             (QStringList{QStringLiteral("SNMP Set:\t1.3.6.1.2.1.1.4.0\tTo: 127.0.0.1:%1")
                              .arg(QString::fromStdString(agent.Port())),
                          QStringLiteral("SNMP Response:\tLab 3"),
                          QStringLiteral("Response MIB 0:\tLab 3"), QString()}));
    // The same rule as for a Get, with the order turned round because Set is the button pressed.
    QCOMPARE(log.entries, (QStringList{"snmpSetB off after 0", "snmpGetB off after 0",
                                       "snmpSetB on after 1", "snmpGetB on after 1"}));
    QCOMPARE(agent.Requests().size(), 1u);
    // The whole datagram is compared, so a change in type, community, ID or encoding fails here.
    // 0xA3 is the tag of a SetRequest, and its community is not the one a Get uses.
    QCOMPARE(agent.Requests()[0],
             snmp_test::CommunityMessage(
                 1, "tesmald", 0xA3, 1,
                 snmp_test::VarbindElement("1.3.6.1.2.1.1.4.0", snmp_test::Octets("Lab 3"))));
  }

  void versionListOffersEveryUserAndFollowsTheList() {
    SnmpPage* page = window_->SnmpTAB;
    QComboBox* versions = page->snmpVersionCB;
    QCOMPARE(versions->accessibleName(), QStringLiteral(" SNMP version and user "));
    QCOMPARE(versions->currentText(), QStringLiteral("v2c"));
    using snmp::AuthModes;
    using snmp::PrivModes;
    // The three users cover the three security levels: authentication with privacy, authentication
    // alone, and neither.
    const snmp::UsmUser ops{"ops", AuthModes::AuthSHA256, "secret123", PrivModes::PrivAES,
                            "privpass1"};
    const snmp::UsmUser lab{"lab", AuthModes::AuthMD5, "labpass12", std::nullopt, ""};
    const snmp::UsmUser guest{"guest", std::nullopt, "", std::nullopt, ""};
    // The steps build on each other: each starts from the choice the one before it left, and an
    // empty choose leaves that choice to the page.
    const struct {
      std::vector<snmp::UsmUser> users;
      QString choose;  // an item to choose after the change
      QStringList items;
      QString current;
    } steps[] = {
        {{ops, lab, guest},
         QStringLiteral("v3 lab (MD5, no privacy)"),
         {"v1", "v2c", "v3 ops (SHA-256, AES-128)", "v3 lab (MD5, no privacy)",
          "v3 guest (noAuthNoPriv)"},
         QStringLiteral("v3 lab (MD5, no privacy)")},
        // The chosen user stays chosen while it is in the list...
        {{lab},
         {},
         {"v1", "v2c", "v3 lab (MD5, no privacy)"},
         QStringLiteral("v3 lab (MD5, no privacy)")},
        // ...and the choice falls back to v2c when it is gone.
        {{ops},
         QStringLiteral("v1"),
         {"v1", "v2c", "v3 ops (SHA-256, AES-128)"},
         QStringLiteral("v1")},
        {{}, {}, {"v1", "v2c"}, QStringLiteral("v1")},
    };
    for (const auto& step : steps) {
      snmp::SnmpV3Users().Set(step.users);
      // The page is told of the new list by this call; the items and the choice are compared after
      // it.
      page->FollowUsers();
      if (!step.choose.isEmpty()) versions->setCurrentText(step.choose);
      QStringList items;
      for (int i = 0; i < versions->count(); ++i) items << versions->itemText(i);
      QCOMPARE(items, step.items);
      // In the second step lab moves from index 3 to index 2 because ops is gone, so the choice
      // has to be kept by user and not by position.
      QCOMPARE(versions->currentText(), step.current);
    }
    // The steps above leave a user only by choosing v1. Here the chosen user itself is removed:
    // index 2 is lab, the first item after v1 and v2c, and emptying the list must bring back v2c
    // and not v1.
    snmp::SnmpV3Users().Set({lab});
    page->FollowUsers();
    versions->setCurrentIndex(2);
    snmp::SnmpV3Users().Set({});
    page->FollowUsers();
    QCOMPARE(versions->currentText(), QStringLiteral("v2c"));
  }

  void walkFillsTheTableAsRowsArrive() {
    testing_support::WalkTestAgent agent(60);
    Target(agent.Port());
    SnmpPage* page = window_->SnmpTAB;
    QCOMPARE(page->walkTV->accessibleName(), QStringLiteral("Walk results"));
    // The dot at the end with nothing after it is dropped: the memo below shows the walk's start
    // as 1.3.6.1.4.1.99.
    page->OIDprefixLE->setText(QStringLiteral("1.3.6.1.4.1.99."));
    page->OIDidLE->clear();
    page->snmpWalkB->setFocus();
    // Space presses the button that has the focus, so the walk is started from the keyboard.
    QTest::keyClick(page->snmpWalkB, Qt::Key_Space);
    // Checked without waiting: the button turns into the stop button during the key press itself,
    // and Get is locked with it.
    QCOMPARE(page->snmpWalkB->text(), QStringLiteral("Stop Walk"));
    QVERIFY(!page->snmpGetB->isEnabled());
    QTRY_COMPARE(page->snmpWalkB->text(), QStringLiteral("SNMP Walk"));
    QVERIFY(page->snmpGetB->isEnabled());

    QCOMPARE(page->walkRows->rowCount(), 60);
    QCOMPARE(page->walkRows->columnCount(), 4);
    QCOMPARE(page->walkRows->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // The wire's fields come first; the name and the value as shown follow (they depend on
    // the modules loaded).
    QCOMPARE(WireFields(page->walkRows->RowText(41)),
             QStringLiteral("1.3.6.1.4.1.99.42.0\tINTEGER\t42"));
    const QStringList lines = MemoLines();
    QCOMPARE(lines.mid(1),
             (QStringList{QStringLiteral("SNMP Walk:\t1.3.6.1.4.1.99\tFrom: 127.0.0.1:%1")
                              .arg(QString::fromStdString(agent.Port())),
                          QStringLiteral("Walk ended:\t60 rows"), QString()}));
    // Ctrl+C copies the selected row, the context menu's second action the whole table.
    page->walkTV->setFocus();
    page->walkTV->selectRow(2);
    QTest::keyClick(page->walkTV, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(WireFields(QGuiApplication::clipboard()->text()),
             QStringLiteral("1.3.6.1.4.1.99.3.0\tINTEGER\t3"));
    // Relies on the order of the table's actions; a new action put in front of this one would
    // break the test.
    page->walkTV->actions().at(1)->trigger();
    const QStringList table = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(table.size(), 62);  // header, 60 rows, the empty rest after the last line end
    QCOMPARE(table[0], QStringLiteral("OID\tType\tValue\tName\tShown Value"));
    QCOMPARE(WireFields(table[60]), QStringLiteral("1.3.6.1.4.1.99.60.0\tINTEGER\t60"));
    // A double-click takes the row's OID into the fields.
    const QModelIndex cell = page->walkRows->index(6, 0);
    // The signal is sent directly, which needs no cell position on the screen. Row 6 is
    // 1.3.6.1.4.1.99.7.0; the prefix still fits it and stays, and the rest, 7.0, goes into the
    // second field.
    emit page->walkTV->doubleClicked(cell);
    QCOMPARE(page->OIDprefixLE->text(), QStringLiteral("1.3.6.1.4.1.99."));
    QCOMPARE(page->OIDidLE->text(), QStringLiteral("7.0"));
  }

  // An uptime reads as the trap log writes it, the number in the tool tip and in a copy.
  void timeTicksAreShownAsAnUptime() {
    WalkResultsModel* rows = window_->SnmpTAB->walkRows;
    // The rows are a number of ticks, a tick value that is no number, and another type, so that
    // only the first may be turned into an uptime.
    rows->Append({{"1.3.6.1.2.1.1.3.0", "TIMETICKS", "123456789"},
                  {"1.3.6.1.2.1.1.3.1", "TIMETICKS", "oops"},
                  {"1.3.6.1.2.1.1.7.0", "INTEGER", "72"}});
    const auto shown = [rows](int row, int role) {
      return rows->data(rows->index(row, WalkResultsModel::kValueColumn), role).toString();
    };
    // Ticks are hundredths of a second: 123456789 is 1234567 whole seconds. 14 days take 1209600
    // of them and leave 24967, which is 6 hours, 56 minutes and 7 seconds; the fraction is
    // dropped.
    QCOMPARE(shown(0, Qt::DisplayRole), QStringLiteral("14d 06:56:07"));
    QCOMPARE(shown(0, Qt::ToolTipRole), QStringLiteral("123456789"));
    QCOMPARE(WireFields(rows->RowText(0)), QStringLiteral("1.3.6.1.2.1.1.3.0\tTIMETICKS\t123456789"));
    // Text that is no number is shown as it was received, with no error.
    QCOMPARE(shown(1, Qt::DisplayRole), QStringLiteral("oops"));
    QCOMPARE(shown(2, Qt::DisplayRole), QStringLiteral("72"));
  }

  void stopWalkEndsTheWalkAtOnce() {
    // An agent that takes requests and never answers keeps the walk waiting until it is stopped.
    LoopbackSnmpAgent silent([](const std::string&) { return std::nullopt; });
    Target(silent.Port());
    SnmpPage* page = window_->SnmpTAB;
    QTest::mouseClick(page->snmpWalkB, Qt::LeftButton);
    // Once the request has arrived the walk is surely under way, so the next click stops a running
    // exchange.
    QTRY_COMPARE(silent.Requests().size(), 1u);
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(page->snmpWalkB, Qt::LeftButton);
    // The limit is the point of this test: the stop must take effect without waiting for an answer
    // that does not come.
    QTRY_COMPARE_WITH_TIMEOUT(page->snmpWalkB->text(), QStringLiteral("SNMP Walk"), 1000);
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(page->snmpSetB->isEnabled());
    QTRY_COMPARE(
        MemoLines().mid(1),
        (QStringList{QStringLiteral("SNMP Walk:\t1.3.6.1.4.1.38783.5.1.1.0\tFrom: 0.0.0.0:%1")
                         .arg(QString::fromStdString(silent.Port())),
                     QStringLiteral("Walk stopped:\t0 rows"), QString()}));
  }

  // Names are typed too (the completers offer them); blanks are not.
  void oidFieldsTakeNamesButNoBlanks() {
    for (QLineEdit* field : {window_->SnmpTAB->OIDprefixLE, window_->SnmpTAB->OIDidLE}) {
      field->setFocus();
      QTRY_COMPARE(window_->focusWidget(), field);
      // Selected so that the typed text replaces the start value.
      field->selectAll();
      // The blank is dropped and the keys after it still arrive: letters, dots and the dash all
      // pass.
      QTest::keyClicks(field, "1a. -2x");
      QCOMPARE(field->text(), QStringLiteral("1a.-2x"));
      QTest::keyClick(field, Qt::Key_Backspace);
      QCOMPARE(field->text(), QStringLiteral("1a.-2"));
      // setText leaves the cursor at the end, so Left puts it before the dot and the 7 lands
      // between "1" and ".". This shows that cursor keys pass the filter and that Return changes
      // no text.
      field->setText(QStringLiteral("1."));
      QTest::keyClick(field, Qt::Key_Return);
      QTest::keyClick(field, Qt::Key_Left);
      QTest::keyClicks(field, "7");
      QCOMPARE(field->text(), QStringLiteral("17."));
    }
    // An empty memo shows that Return in either field did not start an exchange.
    QCOMPARE(window_->SnmpTAB->snmpMO->toPlainText(), QString());
  }
};

// Supplies main and the application object; the slots run in the order they are declared, with
// init and cleanup around each test.
QTEST_MAIN(SnmpPageTest)
#include "snmp_page_test.moc"
