// Watch > "Send to...": the status line's words for each state of an outlet, a watch list's
// InfluxDB outlet fed by a row polling a loopback Modbus server and by a push, through the
// server's outage, the dialogs' checks, and an MQTT broker taking the rows.
#include "hlavna/watch/window_outlets.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "../peers/libmodbus_server.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/watch/outlet_controls.h"
#include "hlavna/watch/outlet_dialogs.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/tkovraf.h"
#include "influx_server.h"
#include "komumikacna/settings.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/worker.h"
#include "mqtt_broker.h"
#include "net/socket.h"

using komumikacna::outlets::OutletState;
using komumikacna::outlets::OutletStatus;
using komumikacna::watchlist::WatchList;

// Drives a real main window against servers on the loopback address and checks both ends: what the
// outlet label and menu say, and what reached the server or the saved list. Outlets, polling rows
// and pushes run on their own time, so their outcomes are awaited with the QTRY macros, which keep
// the event loop turning between tries. Modal dialogs are answered by a callback that WhenShown
// queues before the call that opens them. Each test gets a fresh window, while the temporary
// folder is shared by the whole run.
Q_DECLARE_METATYPE(OutletStatus)

namespace {

// The drop count comes last, so a row that wants only drops still passes 0 for the time, which
// stands for "since unknown".
OutletStatus Status(OutletState state, std::uint64_t held = 0, std::int64_t since = 0,
                    std::uint64_t dropped = 0) {
  OutletStatus status;
  status.state = state;
  status.records_held = held;
  status.holding_since_ms = since;
  status.dropped = dropped;
  return status;
}

std::string Bytes(const QString& text) { return text.toStdString(); }

// What a controller sends: a push with a number in it.
void Push(int port, const std::string& body) {
  net::TcpClient client;
  // QVERIFY returns from this helper alone: after a failed connect the test counts as failed, but
  // its caller runs on.
  QVERIFY(client.Connect("127.0.0.1", std::to_string(port)));
  // The request has no Content-Length, so closing the sending side is what marks the end of the
  // body.
  client.SendAll("POST /push HTTP/1.1\r\nContent-Type: text/xml\r\n\r\n" + body);
  client.ShutdownSending();
  std::string reply;
  while (reply.size() < 65536 && client.Receive(5000, reply)) {
  }
}

// Answers the modal dialog the next turn brings up, as `fill` does.
template <class Dialog>
void WhenShown(const std::function<void(Dialog*)>& fill) {
  // The opening call blocks in the dialog's own event loop, so this must be queued before it. The
  // zero timer then fires inside that loop, when the dialog is the active modal widget.
  QTimer::singleShot(0, [fill] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    fill(dialog);
  });
}

}  // namespace

// Qt runs init() and cleanup() around each data row as well as each test, so the seven status rows
// get a window each.
class WindowOutletsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;
  int push_port_ = 0;
  // Lives as long as the test object, so files from one test are still there for the next.
  QTemporaryDir directory_;

  OutletControls* Sending() const { return window_->WatchTAB->sending(); }
  std::string Path(const char* name) const { return Bytes(directory_.filePath(name)); }

 private slots:
  void init() {
    komumikacna::ResetSettings();
    QVERIFY(directory_.isValid());
    push_port_ = testing_support::FreePort();
    window_ = std::make_unique<TKOVRAF>();
    window_->HttpTAB->httpporte->setValue(push_port_);  // the push server starts at show
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() {
    // The window goes first, so that nothing in it can start new work while the workers are
    // awaited.
    window_.reset();
    QVERIFY(komumikacna::StopAllWorkers(std::chrono::seconds(3)));
  }

  void statusTextSaysTheState_data() {
    QTest::addColumn<OutletStatus>("status");
    QTest::addColumn<QString>("text");
    // Built from local time, so that 14:03:27 is the expected text in whatever time zone the test
    // runs.
    const std::int64_t since =
        QDateTime(QDate(2027, 1, 3), QTime(14, 3, 27)).toMSecsSinceEpoch();  // local time
    QTest::newRow("idle") << Status(OutletState::Idle) << "InfluxDB: idle";
    // Seven records are held here, yet the text gives no number: the count belongs to the holding
    // state.
    QTest::newRow("sending") << Status(OutletState::Sending, 7) << "InfluxDB: sending";
    QTest::newRow("holding") << Status(OutletState::Holding, 1234, since)
                             << "InfluxDB: holding 1234 (peer down since 14:03:27)";
    // With a time of 0 the whole bracket is left out, rather than showing the epoch as a time.
    QTest::newRow("holding, since unknown")
        << Status(OutletState::Holding, 3) << "InfluxDB: holding 3";
    QTest::newRow("dropped") << Status(OutletState::Holding, 5, since, 20)
                             << "InfluxDB: holding 5 (peer down since 14:03:27), dropped 20";
    QTest::newRow("sending, dropped")
        << Status(OutletState::Sending, 1, 0, 2) << "InfluxDB: sending, dropped 2";
    QTest::newRow("stopped") << Status(OutletState::Stopped) << "InfluxDB: stopped";
  }
  void statusTextSaysTheState() {
    QFETCH(OutletStatus, status);
    QFETCH(QString, text);
    QCOMPARE(OutletStatusText("InfluxDB", status), text);
  }

  // A list's InfluxDB outlet, started from the menu, takes the row's samples and the pushes
  // the window receives; it holds them while the server is down, and Stop Sending ends it.
  void watchListOutletSendsToInfluxDb() {
    testing_support::InfluxServer influx;
    QVERIFY(influx.Start());
    QVERIFY(influx.CreateDatabase());
    testing_support::LibmodbusServer modbus(100, {1234});
    WatchList list;
    list.rows.resize(1);
    list.rows[0].request.host = "127.0.0.1";
    list.rows[0].request.port = static_cast<std::uint16_t>(modbus.Port());
    list.rows[0].request.register_address = 100;
    list.rows[0].interval_ms = 100;
    // A relative folder counts from the list file's own folder: site.yaml lies in directory_, so
    // the spool is directory_/spool.
    list.outlets.spool = "spool";
    list.outlets.influx.emplace().url = influx.WriteUrl();
    std::string error;
    QVERIFY2(komumikacna::watchlist::SaveWatchList(Path("site.yaml"), list, false, error),
             error.c_str());

    QVERIFY(!Sending()->listMN->isEnabled());
    QVERIFY(!Sending()->stopMN->isEnabled());
    QVERIFY(Sending()->outletsLB->isHidden());
    QVERIFY(window_->OpenWatchList(directory_.filePath("site.yaml")));
    QVERIFY(Sending()->listMN->isEnabled());
    Sending()->listMN->trigger();
    QVERIFY(!Sending()->outletsLB->isHidden());
    QCOMPARE(Sending()->outletsLB->accessibleName(), QStringLiteral("Outlets"));
    // The text is read straight after the start, when the first record may or may not be on its
    // way, so both states are right.
    QVERIFY2(
        QStringList({"InfluxDB: idle", "InfluxDB: sending"}).contains(Sending()->outletsLB->text()),
        qPrintable(Sending()->outletsLB->text()));
    // Three points show that the row keeps polling at its 100 ms interval and that more than the
    // first sample gets through.
    QTRY_VERIFY_WITH_TIMEOUT(influx.Count("kovraf") >= 3, 20000);
    // InfluxDB puts the time in column 0 of a result row, so the value is in column 1.
    QCOMPARE(influx.Series("SELECT last(\"value\") FROM \"kovraf\"")["values"][0][1].Number(),
             1234.0);
    Push(push_port_, "<root><ID>02:6B:76:00:00:03</ID><Temperature>21.5</Temperature></root>");
    QTRY_COMPARE_WITH_TIMEOUT(influx.Count("push", "Temperature"), std::size_t{1}, 20000);
    QVERIFY(QFileInfo(directory_.filePath("spool/influx")).isDir());

    // The row goes on polling, so new samples keep coming with nowhere to go and the outlet has to
    // hold them.
    influx.Stop();
    // The held count grows with each poll, so only the fixed words around it are compared.
    QTRY_VERIFY_WITH_TIMEOUT(Sending()->outletsLB->text().startsWith("InfluxDB: holding ") &&
                                 Sending()->outletsLB->text().contains(" (peer down since "),
                             20000);
    QVERIFY(!Sending()->outletsLB->toolTip().isEmpty());  // the last error
    QVERIFY(Sending()->stopMN->isEnabled());
    Sending()->stopMN->trigger();
    QVERIFY(Sending()->outletsLB->isHidden());
    QVERIFY(!Sending()->stopMN->isEnabled());

    // Saved elsewhere, the list keeps its outlet and the spool folder it meant.
    QDir(directory_.path()).mkdir("other");
    QVERIFY(window_->SaveWatchListTo(directory_.filePath("other/site.yaml"), false));
    const auto saved = komumikacna::watchlist::LoadWatchList(Path("other/site.yaml"));
    QVERIFY2(saved.list.has_value(), saved.error.c_str());
    QCOMPARE(saved.list->outlets.influx, list.outlets.influx);
    // Read from other/site.yaml, a bare "spool" would mean other/spool. The loaded path must still
    // be directory_/spool.
    QCOMPARE(saved.list->outlets.spool, Path("spool"));
  }

  // The dialogs say what is wrong and stay; a password is used, never shown back; starting
  // InfluxDB again replaces the one that runs.
  void dialogsCheckTheFormAndForgetSecrets() {
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing_support::FreePort());
    // The first round leaves a URL and a password behind; the second must find the URL filled in
    // again and the password field empty.
    for (int round = 0; round < 2; ++round) {
      WhenShown<InfluxDialog>([&](InfluxDialog* dialog) {
        QCOMPARE(dialog->PasswordED->text(), QString());
        if (round == 1)
          QCOMPARE(dialog->UrlED->text(), QString::fromStdString(closed + "/write?db=t"));
        QCOMPARE(dialog->TokenED->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->PasswordED->echoMode(), QLineEdit::Password);
        // A refused scheme must leave the dialog open with the reason shown, so the same dialog
        // can then be corrected and accepted.
        dialog->UrlED->setText("ftp://127.0.0.1/write?db=t");
        dialog->accept();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->ProblemLB->text().contains("http:// or https://"));
        dialog->UrlED->setText(QString::fromStdString(closed + "/write?db=t"));
        dialog->UserED->setText("kovraf");
        dialog->PasswordED->setText("geheim");
        dialog->template findChild<QLineEdit*>(QStringLiteral("spoolFolderED"))
            ->setText(directory_.filePath("spool"));
        dialog->accept();
        QVERIFY(!dialog->isVisible());
      });
      // Returns only once the queued callback has closed the dialog.
      Sending()->SendToInfluxClick();
      QTRY_VERIFY(!Sending()->outletsLB->isHidden());
      QVERIFY(Sending()->outletsLB->text().startsWith("InfluxDB: "));
      // If the second round added an outlet instead of replacing the first, the name would appear
      // twice.
      QCOMPARE(Sending()->outletsLB->text().count("InfluxDB"), 1);
    }
    WhenShown<MqttDialog>([](MqttDialog* dialog) {
      dialog->BrokersED->setPlainText("mqtt://kovraf:pw@127.0.0.1:1883");
      dialog->accept();
      QVERIFY(dialog->ProblemLB->text().startsWith("Broker URL mqtt://kovraf:pw@127.0.0.1:1883"));
      // The refused form is still open, and SendToMqttClick cannot return until it is closed.
      dialog->reject();
    });
    Sending()->SendToMqttClick();
    QVERIFY(!Sending()->outletsLB->text().contains("MQTT"));
  }

  // The rows reach an MQTT broker too, beside InfluxDB's line.
  void mqttOutletPublishesTheRows() {
    testing_support::Broker broker(directory_.path().toStdString());
    QVERIFY(broker.Start());
    testing_support::Subscriber subscriber(broker.Port(), "kovraf/#");
    // The subscription has to be live before anything is published, or the first row's message
    // could be missed. The probe topic falls under the kovraf/# filter.
    QVERIFY(subscriber.Ready("kovraf/probe"));
    testing_support::LibmodbusServer modbus(100, {77});
    komumikacna::watch::WatchRequest request;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(modbus.Port());
    request.register_address = 100;
    window_->WatchTAB->intervalSPE->setValue(100);
    window_->WatchTAB->AddWatch(request);
    komumikacna::outlets::MqttOptions options;
    options.brokers = {broker.Url()};
    options.client_id = "kovraf-window-test";
    options.spool.directory = Path("spool-mqtt");
    // Started with ready options, so no dialog takes part.
    Sending()->StartMqtt(options);
    // The window's loop runs while the subscriber's lines are taken.
    const auto taken = [&subscriber] {
      // The condition is true at once and the wait is zero, so this only collects what has
      // arrived. A real wait would stop the window's event loop.
      subscriber.WaitUntil([](const auto&) { return true; }, std::chrono::milliseconds(0));
      return subscriber.Data();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!taken().empty(), 20000);
    QVERIFY2(subscriber.Data().front().payload.find("77") != std::string::npos,
             subscriber.Data().front().payload.c_str());
    // The whole text is compared, which also shows that no other outlet is running in this fresh
    // window.
    QTRY_VERIFY(Sending()->outletsLB->text() == "MQTT: idle" ||
                Sending()->outletsLB->text() == "MQTT: sending");
  }
};

QTEST_MAIN(WindowOutletsTest)
#include "window_outlets_test.moc"
