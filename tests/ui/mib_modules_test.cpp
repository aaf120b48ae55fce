// MIB modules in the window: Settings > "MIB Modules..." listing the user's folders and what the
// last load found, following a load as it runs, without holding up the window; Settings >
// "Show MIB Names" handing the database to the trap receiver; new SNMP Watch rows named from
// the modules; and a watch list's MIB folders loaded and written back as they were named.
#include "hlavna/mib/mib_modules_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>

#include "accessible_controls.h"
#include "hlavna/mib/mib_catalog.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/traps/trap_names.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"

namespace {

// Upper limit for a wait on a load. The waits return as soon as the load ends, so only a failing
// run takes the full 20 s.
constexpr int kLoadTimeoutMs = 20000;

// A table whose counter column has UNITS, in a module of its own.
constexpr char kTestModule[] = R"(KOVRAF-TEST-MIB DEFINITIONS ::= BEGIN
IMPORTS MODULE-IDENTITY, OBJECT-TYPE, Counter32, Integer32, enterprises FROM SNMPv2-SMI;
kovrafTest MODULE-IDENTITY
  LAST-UPDATED "202401010000Z" ORGANIZATION "t" CONTACT-INFO "t" DESCRIPTION "t"
  ::= { enterprises 99999 }
testTable OBJECT-TYPE
  SYNTAX SEQUENCE OF TestEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "t"
  ::= { kovrafTest 1 }
testEntry OBJECT-TYPE
  SYNTAX TestEntry MAX-ACCESS not-accessible STATUS current DESCRIPTION "t"
  INDEX { testIndex }
  ::= { testTable 1 }
TestEntry ::= SEQUENCE { testIndex Integer32, testInOctets Counter32 }
testIndex OBJECT-TYPE
  SYNTAX Integer32 (1..100) MAX-ACCESS not-accessible STATUS current DESCRIPTION "t"
  ::= { testEntry 1 }
testInOctets OBJECT-TYPE
  SYNTAX Counter32 UNITS "octets" MAX-ACCESS read-only STATUS current DESCRIPTION "t"
  ::= { testEntry 2 }
END
)";

// Line 3 imports from a module no folder has.
constexpr char kBrokenModule[] = R"(BROKEN-MIB DEFINITIONS ::= BEGIN
IMPORTS OBJECT-TYPE, enterprises FROM SNMPv2-SMI
  missingThing FROM NOWHERE-MIB;
brokenName OBJECT-TYPE
  SYNTAX Integer32 MAX-ACCESS read-only STATUS current DESCRIPTION "t"
  ::= { enterprises 99998 }
END
)";

// Writes `text` up to its terminating null. The stream is a temporary, so the file is flushed and
// closed when the statement ends and a load started next reads it whole. Binary mode keeps the
// line ends as given, and with them the line numbers that the problem texts quote.
void WriteFile(const QString& path, const char* text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

}  // namespace

// Qt Test runs init() and cleanup() around each slot, so every test starts with its own folder of
// modules. A test that needs only the catalog builds one itself; the others call MakeWindow()
// first.
class MibModulesTest : public QObject {
  Q_OBJECT

  // Loads `folder` into `catalog` and waits for that load to end.
  static bool LoadedWith(MibCatalog& catalog, const QString& folder) {
    // The spy has to be connected before the load is asked for. wait() counts only signals that
    // arrive while it runs, so this relies on Loaded being delivered from the event loop and not
    // from inside AddUserPaths().
    QSignalSpy loaded(&catalog, &MibCatalog::Loaded);
    catalog.AddUserPaths({folder});
    return loaded.wait(kLoadTimeoutMs);
  }

 private slots:
  void init() {
    komumikacna::ResetSettings();
    // Set before any window exists. cleanup() hands over an empty function again, so this lister
    // does not outlast the test.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({}); });
    // Assigning a new folder deletes the previous test's one with its contents, which is why
    // cleanup() leaves `dir_` alone.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkdir("mibs"));
    WriteFile(Mibs() + "/KOVRAF-TEST-MIB.txt", kTestModule);
    WriteFile(Mibs() + "/BROKEN-MIB.txt", kBrokenModule);
  }
  void cleanup() {
    // The window goes first, then the workers are stopped, then the lister is put back, so neither
    // runs on into the next test. For a test that made no window the reset does nothing.
    window_.reset();
    QVERIFY(komumikacna::StopAllWorkers(std::chrono::seconds(5)));
    net::SetInterfaceLister({});
    // The names handed to the trap receiver are shared by the whole process; they must be gone
    // once the window is.
    QVERIFY(komumikacna::TrapNames() == nullptr);
  }

  void problemsAndMissingModulesReadPlainly() {
    snmp::mib::LoadResult load;
    QCOMPARE(ProblemLines(load), QString());
    QCOMPARE(MissingStandardText(load), QString());
    // Rounded to whole milliseconds below a second: 0.4 ms reads as 0 and 420.6 ms as 421. The
    // longer time is given in seconds with two decimals.
    QCOMPARE(LoadTime(0.0004), QStringLiteral("0 ms"));
    QCOMPARE(LoadTime(0.4206), QStringLiteral("421 ms"));
    QCOMPARE(LoadTime(2.354), QStringLiteral("2.35 s"));
    load.problems = {{"/m/A-MIB.txt", 12, "Bad syntax"}, {"/m/B", 0, "Not a MIB folder or file"},
                     {"", 0, "Out of memory"}};
    load.missing_standard = {"IF-MIB", "SNMPv2-MIB"};
    QCOMPARE(ProblemLines(load), QStringLiteral("/m/A-MIB.txt:12: Bad syntax\n"
                                                "/m/B: Not a MIB folder or file\n"
                                                "Out of memory"));
    QCOMPARE(MissingStandardText(load),
             QStringLiteral("Standard modules missing: IF-MIB, SNMPv2-MIB. Debian's "
                            "snmp-mibs-downloader package brings them; or add a folder that "
                            "has them."));
  }

  void dialogFollowsTheLoadItAsksFor() {
    MibCatalog catalog;
    MibModulesDialog dialog(catalog, nullptr);
    dialog.show();
    QVERIFY(!dialog.RemoveB->isEnabled());

    QSignalSpy loaded(&catalog, &MibCatalog::Loaded);
    // The detour through ".." checks that the catalog keeps the tidied path, so that one folder is
    // not held under two spellings.
    dialog.AddPaths({Mibs() + "/../mibs"});
    QCOMPARE(catalog.UserPaths(), QStringList{Mibs()});
    // Read before the event loop has run again: the label must change with the request itself, not
    // with the first news from the load.
    QCOMPARE(dialog.LoadLB->text(), QStringLiteral("Loading..."));
    QVERIFY(loaded.wait(kLoadTimeoutMs));
    QVERIFY(!catalog.Loading());

    // Used only until the next load. After Remove the catalog is asked again, since a load brings
    // a new database.
    const snmp::mib::Database& database = *catalog.Database();
    QVERIFY(database.Find("KOVRAF-TEST-MIB::testInOctets") != snmp::mib::kNoNode);
    // The node count shown is one less than the size of the database's node list.
    QCOMPARE(dialog.LoadLB->text(), QStringLiteral("%1 modules, %2 nodes, loaded in %3")
                                        .arg(database.Modules().size())
                                        .arg(database.Nodes().size() - 1)
                                        .arg(LoadTime(catalog.LastLoad().seconds)));
    const QString problems = dialog.ProblemsMM->toPlainText();
    QVERIFY2(problems.contains(Mibs() + "/BROKEN-MIB.txt:3: ") && problems.contains("NOWHERE-MIB"),
             qPrintable(problems));
    // Whether standard modules are missing depends on the machine, so the label is compared with
    // the load's result and not with a fixed answer.
    QCOMPARE(dialog.MissingLB->isVisible(), !catalog.LastLoad().missing_standard.empty());
    const QStringList order = dialog.SearchOrderMM->toPlainText().split('\n');
    QCOMPARE(order.size(), static_cast<qsizetype>(catalog.SearchPaths().size()));
    QCOMPARE(order.first(), Mibs());
    QCOMPARE(dialog.PathsLB->count(), 1);
    testing_support::ExpectNamedAndTabReachable(dialog, 7);

    // Remove takes the chosen path out and loads again without it.
    dialog.PathsLB->setCurrentRow(0);
    QVERIFY(dialog.RemoveB->isEnabled());
    loaded.clear();
    dialog.RemoveB->click();
    // The path and its row go at once; the module's names go only when the new load has ended.
    QVERIFY(catalog.UserPaths().isEmpty());
    QCOMPARE(dialog.PathsLB->count(), 0);
    QVERIFY(loaded.wait(kLoadTimeoutMs));
    QVERIFY(catalog.Database()->Find("KOVRAF-TEST-MIB::testInOctets") == snmp::mib::kNoNode);
    QVERIFY(!dialog.ProblemsMM->toPlainText().contains("BROKEN-MIB"));
  }

  void menuItemsOpenTheDialogAndHandTheTrapReceiverTheNames() {
    MakeWindow();
    const auto* settings = window_->menuBar()->findChild<QMenu*>(QStringLiteral("MenuItem3"));
    QVERIFY(settings != nullptr);
    const QList<QAction*> actions = settings->actions();
    const qsizetype answer = actions.indexOf(window_->AnswerInformsMN);
    QVERIFY(answer >= 0);
    // value() gives a null pointer past the end, so a missing neighbour fails the comparison
    // instead of reading outside the list.
    QCOMPARE(actions.value(answer + 1), window_->MibNamesMN);
    QCOMPARE(window_->MibNamesMN->text(), QStringLiteral("Show MIB Names"));
    QVERIFY(actions.contains(window_->mibModulesMN));
    QCOMPARE(window_->mibModulesMN->text(), QStringLiteral("MIB Modules..."));

    // Off at start: the trap log stays as it is.
    QVERIFY(window_->MibNamesMN->isCheckable());
    QVERIFY(!window_->MibNamesMN->isChecked());
    QVERIFY(komumikacna::TrapNames() == nullptr);
    window_->MibNamesMN->trigger();
    // Pointers are compared: the receiver must hold the catalog's own database, not an equal one.
    QVERIFY(komumikacna::TrapNames() == window_->MibModules->Database());
    // A new load's database follows.
    QVERIFY(LoadedWith(*window_->MibModules, Mibs()));
    QVERIFY(komumikacna::TrapNames() == window_->MibModules->Database());
    // Found here without the "KOVRAF-TEST-MIB::" prefix; a lookup takes either form.
    QVERIFY(komumikacna::TrapNames()->Find("testInOctets") != snmp::mib::kNoNode);
    window_->MibNamesMN->trigger();
    QVERIFY(komumikacna::TrapNames() == nullptr);

    // The dialog does not hold up the window, and a second click raises the same one.
    window_->mibModulesMN->trigger();
    window_->mibModulesMN->trigger();
    const auto dialogs = window_->findChildren<MibModulesDialog*>();
    QCOMPARE(dialogs.size(), 1);
    QTRY_VERIFY(dialogs.first()->isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(dialogs.first()->PathsLB->item(0)->text(), Mibs());
    dialogs.first()->close();
  }

  void newSnmpRowsAreNamedFromTheModules() {
    MakeWindow();
    QVERIFY(LoadedWith(*window_->MibModules, Mibs()));
    SnmpPage* snmp = window_->SnmpTAB;
    snmp->snmpaddrLE->setText("127.0.0.1");
    // The prefix and `id` are joined into one OID. For 99999.1.1.2.3 that is kovrafTest (99999),
    // testTable (1), testEntry (1) and testInOctets (2), which leaves 3 as the instance:
    // "testInOctets.3". The last case ends at testEntry, which has no value of its own, so its row
    // keeps the number.
    const struct {
      const char* id;
      const char* name;   // of the new row
      const char* units;  // of the new row
    } cases[] = {
        {"99999.1.1.2.3", "testInOctets.3", "octets"},
        {"99999.1.1.2.42", "testInOctets.42", "octets"},
        {"99999.1.1.2", "testInOctets", "octets"},
        {"99999.1.1.1.5", "testIndex.5", ""},  // an object without UNITS
        // Of no object the modules define: as before.
        {"99997.7.7", "1.3.6.1.4.1.99997.7.7", ""},
        {"99999.1.1", "1.3.6.1.4.1.99999.1.1", ""},
    };
    WatchModel* model = window_->WatchTAB->model();
    for (const auto& c : cases) {
      snmp->OIDprefixLE->setText("1.3.6.1.4.1");
      snmp->OIDidLE->setText(c.id);
      snmp->addWatchB->click();
      // The new row is the last one. The reference is read before the next click adds another.
      const WatchRow& row = model->At(model->Count() - 1);
      QCOMPARE(QString::fromStdString(row.name), QString::fromLatin1(c.name));
      QCOMPARE(QString::fromStdString(row.units), QString::fromLatin1(c.units));
    }
  }

  void watchListMibFoldersLoadAndSaveAsNamed() {
    MakeWindow();
    komumikacna::watchlist::WatchList list;
    // A relative folder is meant from the folder of the list's file, here `dir_`, so it becomes
    // Mibs(). The test never writes site.yaml itself; only its path matters.
    list.mibs = {"mibs"};
    const QString list_path = dir_->path() + "/site.yaml";
    const QString other = dir_->path() + "/other";
    QVERIFY(QDir(other).mkpath("."));
    QSignalSpy loaded(window_->MibModules, &MibCatalog::Loaded);
    window_->MibModules->AddUserPaths({other});
    window_->ApplyWatchList(list, list_path);
    // Folders the user added come before those of the list.
    QCOMPARE(window_->MibModules->UserPaths(), (QStringList{other, Mibs()}));
    // Two loads may have been asked for in a row, so this waits until the catalog is idle and not
    // for a single Loaded signal.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->MibModules->Loading(), kLoadTimeoutMs);
    QVERIFY(window_->MibModules->Database()->Find("testInOctets") != snmp::mib::kNoNode);

    // Saved beside it, the list's own path stays as it was written; elsewhere it is the
    // folder it meant. A folder the user added is saved as added.
    const struct {
      // The first file lies in the same folder as site.yaml, so "mibs" still leads to the right
      // place. The second lies in `other`, where "mibs" would mean other/mibs, so the full path is
      // expected.
      QString path;
      std::vector<std::string> mibs;
    } saves[] = {
        {dir_->path() + "/saved.yaml", {other.toStdString(), "mibs"}},
        {other + "/saved.yaml", {other.toStdString(), Mibs().toStdString()}},
    };
    for (const auto& save : saves) {
      QVERIFY(window_->SaveWatchListTo(save.path, false));
      // The saved file is read back through the loader, so what is checked is what a later start
      // would get.
      const auto again = komumikacna::watchlist::LoadWatchList(save.path.toStdString());
      QVERIFY2(again.list, again.error.c_str());
      QCOMPARE(again.list->mibs, save.mibs);
    }
  }

 private:
  QString Mibs() const { return dir_->path() + "/mibs"; }
  // Waits until the window is active, so that the menu, dialog and click steps that follow act on
  // a window already on screen.
  void MakeWindow() {
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  std::unique_ptr<QTemporaryDir> dir_;
  // Declared after `dir_`, so it is destroyed before the folder its catalog may have loaded from.
  std::unique_ptr<TKOVRAF> window_;
};

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT class
// is defined in a source file and not in a header.
QTEST_MAIN(MibModulesTest)
#include "mib_modules_test.moc"
