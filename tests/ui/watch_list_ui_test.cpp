// Watch lists in the window: File > "Open Watch List..." and "Save Watch List As..." giving
// back the rows and users they were saved from, secrets only when asked for and then in a file
// only its owner may read, a list that cannot be loaded changing nothing, the receivers moving
// to a list's ports, and Settings > "Answer Informs".
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/watch/watch_list_files.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/save_watch_list_dialog.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "shown_lines.h"
#include "snmp/usm_users.h"

using namespace komumikacna;
using namespace komumikacna::watch;
using komumikacna::watchlist::ListedRow;

namespace {

std::string FileText(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

unsigned ModeOf(const QString& path) {
  struct stat status {};
  return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A port free now, below the range the system hands out for port 0: a socket of the window
// bound to port 0 (the Watch's SNMP socket) cannot take it meanwhile.
int FreePort(int type) {
  static int next = 20000 + static_cast<int>(getpid() % 5000);
  for (int tries = 0; tries < 1000; ++tries) {
    const int port = next++;
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// Whether someone holds the loopback port (a bind of our own to it fails).
bool Held(int type, int port) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool held = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  ::close(fd);
  return held;
}

WatchRequest ModbusRequest() {
  WatchRequest request;
  request.host = "127.0.0.1";
  request.port = 1;  // nothing listens: the rows only need to be there
  request.register_address = 1000;
  request.length = 2;
  request.format = ValueFormat::Float32;
  request.order = WordOrder::CDAB;
  return request;
}

WatchRequest SnmpRequest(int version, const std::string& community, const std::string& user) {
  WatchRequest request;
  request.kind = SourceKind::Snmp;
  request.host = "127.0.0.1";
  request.port = 1;
  request.oid = "1.3.6.1.2.1.1.3.0";
  request.snmp = {version, community, user};
  return request;
}

WatchRequest PushRequest() {
  WatchRequest request;
  request.kind = SourceKind::Push;
  request.host = "DEV-7";
  request.element = "Temperature";
  return request;
}

const std::vector<snmp::UsmUser> kUsers = {
    {"ops", snmp::AuthModes::AuthSHA256, "authpass-123", snmp::PrivModes::PrivAES, "privpass-456"},
    {"viewer", std::nullopt, "", std::nullopt, ""},
};

}  // namespace

class WatchListUiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;
  std::unique_ptr<QTemporaryDir> dir_;

  WatchModel* Model() const { return window_->WatchTAB->model(); }
  std::vector<ListedRow> Rows() const { return ListedRows(*Model()); }
  QString Path(const char* name) const { return dir_->filePath(QString::fromLatin1(name)); }
  QMessageBox* Problem() const {
    return window_->findChild<QMessageBox*>(QStringLiteral("watchListProblem"));
  }

  // Four rows, one of each kind and one renamed, one with units, with intervals, scales and
  // offsets of their own, and two users.
  void FillWindow() {
    snmp::SnmpV3Users().Set(kUsers);
    WatchPage* page = window_->WatchTAB;
    for (const WatchRequest& request :
         {ModbusRequest(), SnmpRequest(1, "secret-community", ""),
          SnmpRequest(3, SnmpAccess().community, "ops"), PushRequest()}) {
      page->AddWatch(request);
    }
    QVERIFY(Model()->setData(Model()->index(0, kWatchName), "Tank level", Qt::EditRole));
    QVERIFY(Model()->SetUnits(Model()->At(0).id, "m³"));
    for (std::size_t position = 0; position < Model()->Count(); ++position) {
      const std::uint32_t id = Model()->At(position).id;
      Model()->SetInterval(id, 500 + 250 * static_cast<int>(position));
      Model()->SetScaling(id, 0.5 * static_cast<double>(position + 1),
                          -1.25 * static_cast<double>(position));
    }
  }

 private slots:
  void initTestCase() { ::umask(022); }
  void init() {
    ResetSettings();
    snmp::SnmpV3Users().Set({});
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({}); });
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() {
    window_.reset();
    // The window's receivers end on their own threads; one still ending would post its idle
    // code to the next test's window.
    QVERIFY(komumikacna::StopAllWorkers(std::chrono::seconds(5)));
    snmp::SnmpV3Users().Set({});
    net::SetInterfaceLister({});
  }

  void menuItemsAreThere() {
    const auto* file = window_->menuBar()->findChild<QMenu*>(QStringLiteral("MenuItem1"));
    QVERIFY(file != nullptr);
    QVERIFY(file->actions().contains(window_->openWatchListMN));
    QVERIFY(file->actions().contains(window_->saveWatchListMN));
    QCOMPARE(window_->openWatchListMN->text(), QStringLiteral("&Open Watch List..."));
    QCOMPARE(window_->saveWatchListMN->text(), QStringLiteral("Save Watch List &As..."));

    // Off at start; the tick is the setting; a reader of the menu hears its name.
    QAction* answer = window_->AnswerInformsMN;
    QVERIFY(answer->isCheckable());
    QVERIFY(!answer->isChecked());
    QVERIFY(!AnswerInforms);
    QVERIFY(answer->statusTip().contains("answers the informs it decodes"));
    answer->trigger();
    QVERIFY(AnswerInforms);
    answer->trigger();
    QVERIFY(!AnswerInforms);
    auto* settings = window_->menuBar()->findChild<QMenu*>(QStringLiteral("MenuItem3"));
    QVERIFY(settings != nullptr && settings->actions().contains(answer));
    QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(settings);
    QStringList names;
    for (int child = 0; child < menu->childCount(); ++child) {
      names << menu->child(child)->text(QAccessible::Name);
    }
    QVERIFY2(names.contains("Answer Informs"), qPrintable(names.join(", ")));
  }

  void saveDialogAsksForSecretsOnlyWhenTicked() {
    SaveWatchListDialog dialog(Path("site.yaml"), window_.get());
    QVERIFY(!dialog.SecretsCB->isChecked());
    QVERIFY(dialog.SecretsCB->toolTip().contains("readable by you only"));
    const auto* caption = dialog.findChild<QLabel*>();
    QVERIFY(caption != nullptr && caption->buddy() == dialog.PathED);
    QCOMPARE(dialog.PathED->accessibleName(), QStringLiteral("File"));
    QCOMPARE(dialog.Choice().path, Path("site.yaml"));
    QVERIFY(!dialog.Choice().with_secrets);
    dialog.SecretsCB->setChecked(true);
    QVERIFY(dialog.Choice().with_secrets);
    dialog.PathED->clear();
    QVERIFY(!dialog.Buttons->button(QDialogButtonBox::Save)->isEnabled());
  }

  // Saved and opened again in the same window, a list gives back its rows and users; without
  // secrets the file has no community or password and anyone may read it, with them only
  // its owner.
  void savedListsOpenAsTheyWere() {
    FillWindow();
    const std::vector<ListedRow> saved = Rows();
    QCOMPARE(saved.size(), std::size_t{4});
    QCOMPARE(saved[0].name, std::string("Tank level"));
    QVERIFY(saved[1].name.empty());  // still its source's name
    QCOMPARE(saved[0].units, std::string("m³"));

    QVERIFY(window_->SaveWatchListTo(Path("plain.yaml"), false));
    QVERIFY(window_->SaveWatchListTo(Path("secret.yaml"), true));
    QVERIFY(window_->HSB->currentMessage().contains("secret.yaml: 4 rows"));
    const std::string plain = FileText(Path("plain.yaml"));
    for (const char* secret :
         {"secret-community", "authpass-123", "privpass-456", "community", "password"}) {
      QVERIFY2(plain.find(secret) == std::string::npos, secret);
      QVERIFY2(FileText(Path("secret.yaml")).find(secret) != std::string::npos, secret);
    }
    QCOMPARE(ModeOf(Path("plain.yaml")), 0644u);
    QCOMPARE(ModeOf(Path("secret.yaml")), 0600u);

    window_->WatchTAB->ReplaceRows({});
    snmp::SnmpV3Users().Set({});
    window_->StrankyT->setCurrentIndex(0);
    QVERIFY(window_->OpenWatchList(Path("secret.yaml")));
    QCOMPARE(Rows(), saved);
    QCOMPARE(*snmp::SnmpV3Users().Get(), kUsers);
    QCOMPARE(window_->StrankyT->currentWidget(), window_->WatchTAB);
    QCOMPARE(window_->HSB->currentMessage(), QStringLiteral("Watch list secret.yaml: 4 rows"));

    // Without its passwords "ops" stays out of the run's users; the Log says what is missing.
    snmp::SnmpV3Users().Set({});
    QVERIFY(window_->OpenWatchList(Path("plain.yaml")));
    QCOMPARE(Rows().size(), saved.size());
    QCOMPARE(Rows()[2], saved[2]);
    QCOMPARE(Rows()[1].request.snmp.community, DefaultReadCommunity());
    QCOMPARE(*snmp::SnmpV3Users().Get(), std::vector<snmp::UsmUser>{kUsers[1]});
    const QStringList log = testing_support::ShownLines(*window_, window_->LogTAB->LogMemo);
    QVERIFY2(log.filter("plain.yaml").filter("ops").size() >= 1, qPrintable(log.join('\n')));
    QVERIFY(log.join('\n').indexOf("authpass") < 0);
  }

  // A list with a user of the same name replaces the run's; a run's user stays.
  void listedUsersJoinTheRunsUsers() {
    snmp::SnmpV3Users().Set({{"ops", std::nullopt, "", std::nullopt, ""},
                             {"local", std::nullopt, "", std::nullopt, ""}});
    WriteFile(Path("users.yaml"),
              "users:\n"
              "  - {name: ops, auth: SHA-256, auth_password: authpass-123,"
              " priv: AES-128, priv_password: privpass-456}\n"
              "rows: []\n");
    ::chmod(Path("users.yaml").toLocal8Bit().constData(), 0600);
    QVERIFY2(window_->OpenWatchList(Path("users.yaml")),
             Problem() ? qPrintable(Problem()->text()) : "");
    QCOMPARE(
        *snmp::SnmpV3Users().Get(),
        (std::vector<snmp::UsmUser>{kUsers[0], {"local", std::nullopt, "", std::nullopt, ""}}));
  }

  void badListsChangeNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("place");
    QTest::newRow("syntax") << "rows:\n  - device: [127.0.0.1\n    push: {element: T}\n"
                            << "bad.yaml:3:9: ";
    QTest::newRow("unknown key")
        << "rows:\n  - device: 127.0.0.1\n    intervall_ms: 500\n    push: {element: T}\n"
        << "bad.yaml:3:5: ";
  }
  void badListsChangeNothing() {
    QFETCH(QString, text);
    QFETCH(QString, place);
    FillWindow();
    const std::vector<ListedRow> before = Rows();
    WriteFile(Path("bad.yaml"), text.toStdString());
    QVERIFY(!window_->OpenWatchList(Path("bad.yaml")));
    QMessageBox* box = Problem();
    QVERIFY(box != nullptr);
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().contains(place), qPrintable(box->text()));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(Rows(), before);
    QCOMPARE(*snmp::SnmpV3Users().Get(), kUsers);
    box->close();
  }

  // A receiver running on another port than the list's is started again on the list's.
  void receiversMoveToTheListsPorts() {
    const struct {
      const char* key;
      int type;
      QPushButton* start;
      QSpinBox* port;
      std::function<void()> start_click;
    } receivers[] = {
        {"traps", SOCK_DGRAM, window_->TrapTAB->trapstart, window_->TrapTAB->trapporte,
         [this] { window_->TrapTAB->trapstartClick(); }},
        {"pushes", SOCK_STREAM, window_->HttpTAB->httpstartB, window_->HttpTAB->httpporte,
         [this] { window_->HttpTAB->httpstartBClick(); }},
    };
    for (const auto& receiver : receivers) {
      int ports[2] = {FreePort(receiver.type), 0};
      do ports[1] = FreePort(receiver.type);
      while (ports[1] == ports[0]);
      for (const int port : ports) {
        const std::string list = "rows: []\nreceivers:\n  " + std::string(receiver.key) +
                                 ": {port: " + std::to_string(port) + "}\n";
        WriteFile(Path("ports.yaml"), list);
        QVERIFY(window_->OpenWatchList(Path("ports.yaml")));
        QCOMPARE(receiver.port->value(), port);
        // The first list finds the receiver as the window started it (maybe not running:
        // the default ports may be taken); it is started here when it is not.
        if (port == ports[0]) {
          QTRY_VERIFY_WITH_TIMEOUT(
              (receiver.start_click(), !receiver.start->isEnabled() && Held(receiver.type, port)),
              5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!receiver.start->isEnabled() && Held(receiver.type, port), 5000);
      }
      QTRY_VERIFY_WITH_TIMEOUT(!Held(receiver.type, ports[0]), 5000);
      const auto saved = window_->WindowWatchList().receivers;
      QCOMPARE(std::string(receiver.key) == "traps" ? saved.trap_port : saved.push_port,
               std::optional<int>(ports[1]));
    }
  }

  // The list's CSV outlet is recorded to, named beside the list; a save writes it back so.
  void csvOutletIsRecordedTo() {
    WriteFile(Path("csv.yaml"),
              "rows: []\noutlets:\n  csv: samples.csv\n  metrics: "
              "127.0.0.1:9464\n");
    QVERIFY(window_->OpenWatchList(Path("csv.yaml")));
    QCOMPARE(QString::fromStdString(window_->WatchTAB->RecordingPath()), Path("samples.csv"));
    QVERIFY(window_->SaveWatchListTo(Path("again.yaml"), false));
    const std::string again = FileText(Path("again.yaml"));
    QVERIFY2(again.find("csv: samples.csv") != std::string::npos, again.c_str());
    QVERIFY2(again.find("metrics: 127.0.0.1:9464") != std::string::npos, again.c_str());
    window_->WatchTAB->StopRecording();
  }
};

QTEST_MAIN(WatchListUiTest)
#include "watch_list_ui_test.moc"
