// The SNMP page with MIB names: the walk's rows named and read by their syntax, the walked
// tables as rows by columns, names in the OID fields for Get, Set and Watch, enumerations
// by name, and the MIB tree. A module of the test's own, loaded from a temporary folder,
// names the objects.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <fstream>
#include <memory>

#include "hlavna/mib/mib_catalog.h"
#include "hlavna/mib/mib_tree_dialog.h"
#include "hlavna/mib/oid_completer.h"
#include "hlavna/mib/walk_table_dialog.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/walk_results_model.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "loopback_snmp_agent.h"
#include "net/local_addresses.h"
#include "shown_lines.h"
#include "snmp/snmp_ber.h"
#include "snmp/snmp_message.h"
#include "snmp_test_bytes.h"

using testing_support::LoopbackSnmpAgent;

namespace {

// enterprises.99999: two scalars, a table indexed by an integer with a table that AUGMENTS
// it, and a table indexed by a string.
constexpr const char* kModule = R"(TEST-NAMES-MIB DEFINITIONS ::= BEGIN
IMPORTS MODULE-IDENTITY, OBJECT-TYPE, Integer32, Counter32, enterprises FROM SNMPv2-SMI
        DisplayString FROM SNMPv2-TC;
testNames MODULE-IDENTITY
    LAST-UPDATED "202401010000Z" ORGANIZATION "t" CONTACT-INFO "t" DESCRIPTION "t"
    ::= { enterprises 99999 }
testState OBJECT-TYPE
    SYNTAX INTEGER { up(1), down(2) } MAX-ACCESS read-write STATUS current
    DESCRIPTION "The state." ::= { testNames 1 }
testLabel OBJECT-TYPE
    SYNTAX DisplayString (SIZE (0..32)) UNITS "letters" MAX-ACCESS read-only STATUS current
    DESCRIPTION "A label." ::= { testNames 2 }
testIntTable OBJECT-TYPE SYNTAX SEQUENCE OF TestIntEntry MAX-ACCESS not-accessible
    STATUS current DESCRIPTION "t" ::= { testNames 3 }
testIntEntry OBJECT-TYPE SYNTAX TestIntEntry MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "t" INDEX { testIntIndex } ::= { testIntTable 1 }
TestIntEntry ::= SEQUENCE { testIntIndex Integer32, testIntName DisplayString,
                            testIntState INTEGER }
testIntIndex OBJECT-TYPE SYNTAX Integer32 (1..1000) MAX-ACCESS not-accessible
    STATUS current DESCRIPTION "t" ::= { testIntEntry 1 }
testIntName OBJECT-TYPE SYNTAX DisplayString MAX-ACCESS read-only STATUS current
    DESCRIPTION "t" ::= { testIntEntry 2 }
testIntState OBJECT-TYPE SYNTAX INTEGER { up(1), down(2) } MAX-ACCESS read-only
    STATUS current DESCRIPTION "t" ::= { testIntEntry 3 }
testAugTable OBJECT-TYPE SYNTAX SEQUENCE OF TestAugEntry MAX-ACCESS not-accessible
    STATUS current DESCRIPTION "t" ::= { testNames 4 }
testAugEntry OBJECT-TYPE SYNTAX TestAugEntry MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "t" AUGMENTS { testIntEntry } ::= { testAugTable 1 }
TestAugEntry ::= SEQUENCE { testAugCount Counter32 }
testAugCount OBJECT-TYPE SYNTAX Counter32 MAX-ACCESS read-only STATUS current
    DESCRIPTION "t" ::= { testAugEntry 1 }
testStrTable OBJECT-TYPE SYNTAX SEQUENCE OF TestStrEntry MAX-ACCESS not-accessible
    STATUS current DESCRIPTION "t" ::= { testNames 5 }
testStrEntry OBJECT-TYPE SYNTAX TestStrEntry MAX-ACCESS not-accessible STATUS current
    DESCRIPTION "t" INDEX { testStrKey } ::= { testStrTable 1 }
TestStrEntry ::= SEQUENCE { testStrKey DisplayString, testStrValue Integer32 }
testStrKey OBJECT-TYPE SYNTAX DisplayString (SIZE (1..16)) MAX-ACCESS not-accessible
    STATUS current DESCRIPTION "t" ::= { testStrEntry 1 }
testStrValue OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current
    DESCRIPTION "t" ::= { testStrEntry 2 }
END
)";

// The numeric form of testNames: enterprises is 1.3.6.1.4.1 and the module puts testNames under it
// as 99999. Expected OIDs below are built from this, so it has to change together with the
// module's text.
const std::string kBase = "1.3.6.1.4.1.99999";

snmp::WalkRow Row(const std::string& arcs, std::int32_t tag, const std::string& value) {
  return {kBase + "." + arcs, snmp::TypeName(tag), value, tag};
}

// Echoes the request's first varbind with an empty string, and keeps the request.
std::optional<std::string> Echo(const std::string& datagram) {
  snmp::SnmpMessage request;
  // A datagram that does not decode gives an empty optional instead of a reply.
  if (!request.Decode(datagram)) return std::nullopt;
  // The request's own ID goes back in the reply, so one agent can answer several requests in a
  // row; 0xA2 is the tag of a GetResponse.
  return snmp_test::CommunityMessage(
      1, "quorin", 0xA2, request.ID,
      snmp_test::VarbindElement(request.VarbindAt(0)->OID, snmp_test::Octets("")));
}

// Returns the varbind of the one request an agent got. Requests pile up in the agent, so the
// caller needs a fresh agent for each exchange; with two requests this gives a default Varbind and
// the caller's comparisons fail.
snmp::Varbind SentVarbind(const LoopbackSnmpAgent& agent) {
  snmp::SnmpMessage request;
  const std::vector<std::string> requests = agent.Requests();
  // The count is tested first, since requests[0] may be read only when there is a request.
  if (requests.size() != 1 || !request.Decode(requests[0]) || request.VarbindCount() != 1) {
    return {};
  }
  // Copied out by value, because the decoded message ends with this function.
  return *request.VarbindAt(0);
}

}  // namespace

// Each test runs against a window of its own, while the module's file is written once for all of
// them. A new window does not know that module until the test calls LoadModule, which lets a test
// look at the state before and after the load.
class SnmpNamesTest : public QObject {
  Q_OBJECT

 private:
  // Owns the window and with it the page; replaced before each test and destroyed after it.
  std::unique_ptr<TKOVRAF> window_;
  // Holds the module's file for the whole run; Qt removes the folder when this object is
  // destroyed.
  QTemporaryDir folder_;
  // Borrowed from window_, so it is valid only between init and cleanup.
  SnmpPage* page_ = nullptr;

  // Loads the test's module beside the others and waits for the load to end.
  void LoadModule() {
    // The spy has to exist before the paths are set, or a signal sent early would be missed.
    QSignalSpy loaded(window_->MibModules, &MibCatalog::Loaded);
    window_->MibModules->SetUserPaths({folder_.path()});
    // Both conditions are needed: the load begun at the window's start may still be running and
    // send Loaded first, so the signal alone does not prove that the new paths were read.
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && !window_->MibModules->Loading(), 20000);
    // A failed check here returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(window_->MibModules->Database()->Find("TEST-NAMES-MIB::testState") !=
            snmp::mib::kNoNode);
  }

  // Points the page at the agent on loopback. The agent gives its port as text, while the spin box
  // takes a number.
  void Target(const LoopbackSnmpAgent& agent) {
    page_->snmpaddrLE->setText(QStringLiteral("127.0.0.1"));
    page_->smnpporte->setValue(std::stoi(agent.Port()));
  }

  // The first line of an exchange is its time stamp, so the tests compare from index 1 on.
  QStringList MemoLines() { return testing_support::ShownLines(*window_, page_->snmpMO); }

 private slots:
  // QtTest calls this once, before the first init.
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before a load can read it.
    std::ofstream(folder_.filePath(QStringLiteral("TEST-NAMES-MIB.txt")).toStdString()) << kModule;
  }

  void init() {
    komumikacna::ResetSettings();
    // A fixed address list, set before the window is built, keeps the tests independent of the
    // machine's own interfaces.
    net::SetInterfaceLister(
        [] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    // Key events and focus need an active window, so no test starts before it is one.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // Widgets on a tab that is not current are hidden and could not take the focus.
    window_->StrankyT->setCurrentWidget(window_->SnmpTAB);
    page_ = window_->SnmpTAB;
  }

  void cleanup() {
    // The window goes first, while the replaced interface list is still in place; page_ dangles
    // from here until the next init.
    window_.reset();
    net::SetInterfaceLister({});
  }

  // Rows shown before the module loads take its names when it does, without a new walk.
  void walkRowsAreNamedAndReadByTheirSyntax() {
    // Lets the load begun at the start finish, so that the first names compared come from a
    // settled database.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->MibModules->Loading(), 20000);  // the modules of the start
    WalkResultsModel* rows = page_->walkRows;
    // The rows are a scalar, a table cell and an object outside the module's subtree, which has to
    // stay unread after the load.
    rows->Append({Row("1.0", snmp::kTypeInteger, "2"),
                  Row("3.1.2.7", snmp::kTypeOctetString, "eth0"),
                  {"1.3.6.1.4.1.12345.9.0", "INTEGER", "5", snmp::kTypeInteger}});
    QCOMPARE(rows->headerData(WalkResultsModel::kNameColumn, Qt::Horizontal).toString(),
             QStringLiteral("Name"));
    // Reads the model anew on each call, so the same lambda serves before and after the load.
    const auto cell = [rows](int row, int column, int role = Qt::DisplayRole) {
      return rows->data(rows->index(row, column), role).toString();
    };
    // Before the load only the ancestor enterprises has a name, so the arcs below it, 99999.1.0,
    // stay numbers.
    QCOMPARE(cell(0, WalkResultsModel::kNameColumn),
             QStringLiteral("SNMPv2-SMI::enterprises.99999.1.0"));
    QCOMPARE(cell(0, WalkResultsModel::kValueColumn), QStringLiteral("2"));
    LoadModule();

    // Arc 1 under testNames is testState and the last 0 is the scalar's instance. The value 2
    // reads as down through the enumeration, while the tool tip keeps the number.
    QCOMPARE(cell(0, WalkResultsModel::kNameColumn), QStringLiteral("TEST-NAMES-MIB::testState.0"));
    QCOMPARE(cell(0, WalkResultsModel::kValueColumn), QStringLiteral("down(2)"));
    QCOMPARE(cell(0, WalkResultsModel::kValueColumn, Qt::ToolTipRole), QStringLiteral("2"));
    QCOMPARE(cell(1, WalkResultsModel::kNameColumn),
             QStringLiteral("TEST-NAMES-MIB::testIntName.7"));
    QCOMPARE(cell(2, WalkResultsModel::kValueColumn), QStringLiteral("5"));  // no module knows it
    // A copied row keeps the received value and adds the name and the shown value at the end, so
    // both "2" and "down(2)" are in it.
    QCOMPARE(
        rows->RowText(0),
        QString::fromStdString(kBase + ".1.0\tINTEGER\t2\tTEST-NAMES-MIB::testState.0\tdown(2)"));
    const QStringList table = rows->TableText().split(QLatin1Char('\n'));
    QCOMPARE(table[0], QStringLiteral("OID\tType\tValue\tName\tShown Value"));
    QCOMPARE(table[0].count(QLatin1Char('\t')), table[3].count(QLatin1Char('\t')));
  }

  // Both tables of the walk; the AUGMENTS column joins the rows of the table it augments.
  void showAsTableGivesRowsByIndex() {
    LoadModule();
    // With no rows there is no table to show, so the button starts disabled.
    QVERIFY(!page_->showTableB->isEnabled());
    // The gaps are on purpose: index 7 has no testIntState and index 12 no testAugCount. The
    // scalar in the first row belongs to neither table.
    page_->walkRows->Append(
        {Row("1.0", snmp::kTypeInteger, "1"), Row("3.1.2.7", snmp::kTypeOctetString, "eth0"),
         Row("3.1.2.12", snmp::kTypeOctetString, "eth1"), Row("3.1.3.12", snmp::kTypeInteger, "2"),
         Row("4.1.1.7", snmp::kTypeCounter, "40"),
         // "ab" as a variable-length string index: its length, then bytes
         Row("5.1.2.2.97.98", snmp::kTypeInteger, "-3")});
    QVERIFY(page_->showTableB->isEnabled());
    QTest::mouseClick(page_->showTableB, Qt::LeftButton);
    WalkTableDialog* dialog = page_->TableDialog();
    QVERIFY(dialog != nullptr && dialog->isVisible() && !dialog->isModal());
    // Two, not three: testAugTable is shown as a column of testIntTable, and the string table is
    // the other entry.
    QCOMPARE(dialog->TablesCB->count(), 2);
    // Missing cells stay empty but keep their tabs: row 7 has two tabs in a row where its state
    // would be, and row 12 ends in a tab.
    QCOMPARE(dialog->Shown()->Text(),
             QStringLiteral("testIntIndex\ttestIntName\ttestIntState\ttestAugCount\n"
                            "7\teth0\t\t40\n"
                            "12\teth1\tdown(2)\t\n"));
    // Row 1, column 2 is testIntState of index 12: shown as down(2), with the received 2 in the
    // tool tip.
    const QModelIndex state = dialog->TableTV->model()->index(1, 2);
    QCOMPARE(state.data(Qt::ToolTipRole).toString(), QStringLiteral("2"));
    dialog->TablesCB->setCurrentIndex(1);
    // The arcs after the column, 2.97.98, are the length 2 and the bytes of "a" and "b", so the
    // index reads as "ab" in quotes.
    QCOMPARE(dialog->Shown()->Text(), QStringLiteral("testStrKey\ttestStrValue\n\"ab\"\t-3\n"));
    dialog->TableTV->selectRow(0);
    dialog->TableTV->setFocus();
    // The copy brings the header along; as the table has one row, copying that row equals the
    // whole text.
    QTest::keyClick(dialog->TableTV, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("testStrKey\ttestStrValue\n\"ab\"\t-3\n"));
  }

  // Names in either field go out as their numeric OID; an unknown one sends nothing.
  void getAndWatchTakeNames() {
    LoadModule();
    LoopbackSnmpAgent agent(Echo);
    Target(agent);
    // The cases cover how the two fields join. In the first, the name in the second field wins
    // over the numeric prefix, so 38783 is not in the sent OID. In the second, a dot is put
    // between testIntName and 12, giving .3.1.2.12. The third has its dot already and gets no
    // other.
    const struct {
      const char* prefix;
      const char* id;
      std::string sent;  // empty: nothing may be sent
    } cases[] = {
        {"1.3.6.1.4.1.38783.", "testLabel.0", kBase + ".2.0"},
        {"TEST-NAMES-MIB::testIntName", "12", kBase + ".3.1.2.12"},
        {"1.3.6.1.4.1.99999.", "3.1.2.12", kBase + ".3.1.2.12"},
        {"", "noSuchName.0", ""},
    };
    for (const auto& each : cases) {
      page_->OIDprefixLE->setText(QString::fromLatin1(each.prefix));
      page_->OIDidLE->setText(QString::fromLatin1(each.id));
      // One agent serves all the cases and keeps their requests, so counts are compared with the
      // number before the click.
      const std::size_t before = agent.Requests().size();
      // Emptied for each case, so that index 1 is the line of this request.
      page_->snmpMO->clear();
      QTest::mouseClick(page_->snmpGetB, Qt::LeftButton);
      if (each.sent.empty()) {
        // The refusal is in the memo right after the click, with no exchange to wait for. It names
        // noSuchName without the instance .0.
        QCOMPARE(MemoLines().mid(1, 2),
                 (QStringList{QStringLiteral("SNMP Get:\tnoSuchName.0"),
                              QStringLiteral("SNMP Error:\tunknown name noSuchName: no loaded MIB "
                                             "module defines it")}));
        QVERIFY(page_->snmpGetB->isEnabled());
        QVERIFY(!page_->addWatchB->isEnabled());
        QCOMPARE(agent.Requests().size(), before);
        continue;
      }
      QTRY_COMPARE(agent.Requests().size(), before + 1);
      // The request reaches the agent before the page has handled the reply. Waiting for the
      // button ends the exchange, and the next case needs it enabled to click.
      QTRY_VERIFY(page_->snmpGetB->isEnabled());
      snmp::SnmpMessage request;
      QVERIFY(request.Decode(agent.Requests().back()));
      QCOMPARE(request.VarbindAt(0)->OID, each.sent);
      QCOMPARE(MemoLines()[1], QString::fromStdString("SNMP Get:\t" + each.sent +
                                                      "\tFrom: 127.0.0.1:" + agent.Port()));
      QVERIFY(page_->addWatchB->isEnabled());
      // The watch uses the same resolved number as the Get, not the text in the fields.
      QCOMPARE(page_->WatchRequestNow().oid, each.sent);
    }
    // A walk starts at the name's OID (the echo ends it: its OID does not increase).
    page_->OIDprefixLE->setText(QStringLiteral("testNames"));
    // With the second field empty, the first alone gives the OID.
    page_->OIDidLE->clear();
    const std::size_t before = agent.Requests().size();
    QTest::mouseClick(page_->snmpWalkB, Qt::LeftButton);
    // The button goes back to its first text when the walk has ended.
    QTRY_COMPARE(page_->snmpWalkB->text(), QStringLiteral("SNMP Walk"));
    QVERIFY(agent.Requests().size() > before);
    snmp::SnmpMessage request;
    // A walk may send more than one request; the one at index before is its first and carries the
    // start OID.
    QVERIFY(request.Decode(agent.Requests()[before]));
    QCOMPARE(request.VarbindAt(0)->OID, kBase);
  }

  // A named object sets the Set's type; its enumeration is offered and sent by number.
  void setTakesTheTypeAndEnumerationNames() {
    LoadModule();
    // Starts from another type, so that INTEGER below can only come from the name typed in.
    page_->snmpvaluecb->setCurrentIndex(2);  // OCTSTR
    page_->OIDprefixLE->clear();
    page_->OIDidLE->setText(QStringLiteral("testState.0"));
    QCOMPARE(page_->snmpvaluecb->currentText(), QStringLiteral("INTEGER"));
    QCompleter* offers = page_->snmpValueLE->completer();
    QVERIFY(offers != nullptr);
    // An empty prefix makes the completer list all it has to offer.
    offers->setCompletionPrefix(QString());
    QStringList offered;
    // setCurrentRow returns false past the last row, which ends the loop.
    for (int i = 0; offers->setCurrentRow(i); ++i) offered << offers->currentCompletion();
    QCOMPARE(offered, (QStringList{"up(1)", "down(2)"}));
    for (const char* value : {"down", "down(2)", "2"}) {
      // A new agent for each spelling, because SentVarbind accepts exactly one request. All three
      // spellings must arrive as the number 2.
      LoopbackSnmpAgent agent(Echo);
      Target(agent);
      page_->snmpValueLE->setText(QString::fromLatin1(value));
      QTest::mouseClick(page_->snmpSetB, Qt::LeftButton);
      QTRY_COMPARE(agent.Requests().size(), 1u);
      QTRY_VERIFY(page_->snmpSetB->isEnabled());
      const snmp::Varbind sent = SentVarbind(agent);
      QCOMPARE(sent.OID, kBase + ".1.0");
      QCOMPARE(sent.ValueType, snmp::kTypeInteger);
      QCOMPARE(sent.Value, std::string("2"));
    }
    // The type follows the name in the other direction too: DisplayString is sent as an octet
    // string.
    page_->OIDidLE->setText(QStringLiteral("testLabel.0"));
    QCOMPARE(page_->snmpvaluecb->currentText(), QStringLiteral("OCTSTR"));
  }

  // Typing a name completes it; the tree finds names, shows a node and hands it to the page.
  void namesCompleteAndTheTreeFindsThem() {
    LoadModule();
    // Used only up to the reload at the end of this test; after that the database is fetched
    // again.
    const snmp::mib::Database& mibs = *window_->MibModules->Database();
    // Case is ignored here, and a bare name is completed without its module.
    QCOMPARE(OidCompletions(mibs, "testints", 10), (QStringList{"testIntState"}));
    QCOMPARE(OidCompletions(mibs, "TEST-NAMES-MIB::testStrV", 10),
             (QStringList{"TEST-NAMES-MIB::testStrValue"}));
    // Part of a module's name offers the module with its "::"; other modules may match too, so
    // only membership is checked.
    QVERIFY(OidCompletions(mibs, "test-n", 10).contains(QStringLiteral("TEST-NAMES-MIB::")));
    // After the dot comes an instance number, for which there are no names to offer.
    QCOMPARE(OidCompletions(mibs, "testState.", 10), QStringList());
    page_->OIDidLE->setFocus();
    page_->OIDidLE->clear();
    // Typed key by key, since setText would go past both the key filter and the completer.
    QTest::keyClicks(page_->OIDidLE, "testSt");
    QCOMPARE(page_->OIDidLE->text(), QStringLiteral("testSt"));  // the key filter lets names by
    // testState and the string table's four names
    QCOMPARE(page_->OIDidLE->completer()->completionCount(), 5);

    QTest::mouseClick(page_->mibTreeB, Qt::LeftButton);
    MibTreeDialog* tree = page_->TreeDialog();
    QVERIFY(tree != nullptr && tree->isVisible());
    // The casts give the list one element type, as the three controls are of different classes.
    for (QWidget* control :
         {static_cast<QWidget*>(tree->SearchLE), static_cast<QWidget*>(tree->TreeTV),
          static_cast<QWidget*>(tree->DetailsMO)}) {
      QVERIFY(!control->accessibleName().isEmpty());
    }
    tree->SearchLE->setText(QStringLiteral("LABEL"));  // in the middle, case aside
    // Other loaded modules may also have names with "label" in them, so the exact entry is picked
    // out of the list.
    const QList<QListWidgetItem*> found =
        tree->FoundLW->findItems(QStringLiteral("TEST-NAMES-MIB::testLabel"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // Choosing a found name also moves the tree to its node: the details change here, and Return
    // in the tree below acts on that node.
    tree->FoundLW->setCurrentItem(found[0]);
    const QString details = tree->DetailsMO->toPlainText();
    QVERIFY2(details.startsWith(QString::fromStdString("OID: " + kBase +
                                                       ".2\n"
                                                       "Name: TEST-NAMES-MIB::testLabel\n"
                                                       "Kind: scalar\n")),
             qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Syntax: DisplayString (SIZE (0..32))\n")),
             qPrintable(details));
    QVERIFY2(details.contains(QStringLiteral("Units: letters\n")), qPrintable(details));
    QVERIFY2(details.endsWith(QStringLiteral("Description:\nA label.")), qPrintable(details));
    tree->TreeTV->setFocus();
    QTest::keyClick(tree->TreeTV, Qt::Key_Return);
    // The node goes to the page as module and name, with 0 in the second field because a scalar's
    // one instance is 0.
    QCOMPARE(page_->OIDprefixLE->text(), QStringLiteral("TEST-NAMES-MIB::testLabel"));
    QCOMPARE(page_->OIDidLE->text(), QStringLiteral("0"));
    // The tree follows a load: without the module its names are gone.
    QSignalSpy loaded(window_->MibModules, &MibCatalog::Loaded);
    // An empty list takes the test's folder away again; the new spy counts this load alone.
    window_->MibModules->SetUserPaths({});
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && !window_->MibModules->Loading(), 20000);
    // The search text is still LABEL, so the entry can vanish only because the list was searched
    // again after the load.
    QVERIFY(tree->FoundLW->findItems(QStringLiteral("TEST-NAMES-MIB::testLabel"), Qt::MatchExactly)
                .isEmpty());
    // The tree's top rows are the children of the database's root, node 0, so equal counts show
    // that the model follows the new database.
    QCOMPARE(tree->TreeTV->model()->rowCount(),
             static_cast<int>(window_->MibModules->Database()->At(0).children.size()));
  }
};

// Supplies main, which creates the QApplication and runs the private slots as tests. The include
// after it is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(SnmpNamesTest)
#include "snmp_names_test.moc"
