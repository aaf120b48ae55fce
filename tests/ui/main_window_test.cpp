// The window as a user meets it: controls at start, notifications, size rules, closing, About.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "hlavna/devices/device_table.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/pages/data_page.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "net/local_addresses.h"
#include "shown_lines.h"

using namespace komumikacna;
using enum NotifyCode;

// Each test drives a new main window from outside: through HandleNotify, as the working parts
// report to it, through its menu actions, and through key events. Results are read from the
// controls, found by object name or through the page members. Most tests never show the window,
// and then the log holds no line of local addresses, which the tests counting log lines rely on.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  QStringList Lines(const LogView* memo) { return testing_support::ShownLines(*window_, memo); }

  // Answers the window's next message box with `button` (polling for it, bounded) and
  // keeps its text and title.
  void Answer(QMessageBox::StandardButton button, QString* text, QString* title) {
    // Must be called before the code that opens the box, because that code blocks until the box is
    // closed; the timer then fires inside the box's event loop. `text` and `title` are written
    // from there, so they have to outlive the polling.
    auto* poll = new QTimer(this);
    // Shared because the lambda holds its captures as constants; a plain copied counter could not
    // be raised from one tick to the next.
    auto tries = std::make_shared<int>(0);
    connect(poll, &QTimer::timeout, this, [=, this] {
      auto* box = window_->findChild<QMessageBox*>();
      // Hidden boxes are passed over, so one left from an earlier question is not answered again.
      if (box != nullptr && box->isVisible()) {
        *text = box->text();
        *title = box->windowTitle();
        poll->stop();
        // Deleted later rather than at once, since this runs inside the timer's own signal.
        poll->deleteLater();
        // Queued, so the click lands inside the box's own event loop.
        QMetaObject::invokeMethod(box->button(button), &QAbstractButton::click,
                                  Qt::QueuedConnection);
      } else if (++*tries > 500) {
        poll->stop();
        poll->deleteLater();  // give up after 5 s; the test then fails on the result
      }
    });
    poll->start(10);
  }

 private slots:
  // Runs before each test. The settings are reset and the interface list is fixed before the
  // window is made, so neither an earlier test nor the machine's real addresses can show in it.
  void init() {
    ResetSettings();
    net::SetInterfaceLister([] {
      return std::optional<std::vector<std::string>>({"192.168.1.10", "10.0.0.5"});
    });
    window_ = std::make_unique<TKOVRAF>();
  }
  void cleanup() {
    // The window goes first, so it is not left alive after the fixed interface list is taken away.
    window_.reset();
    net::SetInterfaceLister({});
  }

  void startValues() {
    struct Expected {
      const char* name;
      QVariant value;  // text, number, or ticked state
      bool enabled;
    };
    // Names are the object names findChild looks for. Values may be text, number or ticked state
    // because both sides are compared as strings: 3 becomes "3" and an unticked box "false".
    const Expected cases[] = {
        {"DiscoveryB", "Start &Discovery", true},
        {"usernameLE", "admin", true},
        {"passLE", "tupol", true},
        {"broadcadrLE", "255.255.255.255", true},
        {"deviceaddrportLE", "", true},
        {"httpcmdMO", "GET /status.xml?a=admin:tupol HTTP/1.1", true},
        {"Button1", "&Get status.xml", true},
        {"Button2", "&Send and Show", true},
        {"dechuncb", false, true},
        {"ghttpLB", "0 B", true},
        {"adre", "", true},
        {"funcSPE", 3, true},
        {"regSPE", 1000, true},
        {"dataSPE", 8, true},
        {"prte", 502, true},
        {"ModBtn", "&Send Modbus TCP", true},
        {"ModFmCB", " integer\t(int 16)", true},
        {"snmpGetB", "SNMP Get", true},
        {"snmpSetB", "SNMP Set", true},
        {"OIDprefixLE", "1.3.6.1.4.1.38783.", true},
        {"OIDidLE", "5.1.1.0", true},
        {"snmpaddrLE", "", true},
        {"readComLE", "quorin", true},
        {"writeComLE", "tesmald", true},
        {"snmpValueLE", "1", true},
        {"snmpvaluecb", "INTEGER", true},
        {"smnpporte", 161, true},
        {"trapstart", "Start SNMP &Trap Server", true},
        {"trapstop", "Sto&p SNMP Trap Server", true},
        {"trapporte", 162, true},
        {"httpstartB", "Start &HTTP Server", true},
        {"HttpStopB", "S&top HTTP Server", true},
        {"httpporte", 1080, true},
        {"LastdataMO", "Last data received", true},
        {"PostResponseED", "set FIN", true},
        {"httpsLB", "0 B", true},
        {"LogMemo", "", true},
        {"TrapMO", "", true},
        {"DataMO", "", true},
        {"ModMO", "", true},
        {"snmpMO", "", true},
    };
    for (const Expected& c : cases) {
      auto* widget = window_->findChild<QWidget*>(c.name);
      QVERIFY2(widget != nullptr, c.name);
      QVariant actual;
      // The casts pick the property that stands for the value of each kind of control. A new kind
      // of control in the table needs its own branch here.
      if (auto* button = qobject_cast<QCheckBox*>(widget))
        actual = button->isChecked();
      else if (auto* push = qobject_cast<QPushButton*>(widget))
        actual = push->text();
      else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        actual = edit->text();
      else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        actual = memo->toPlainText();
      else if (auto* log = qobject_cast<LogView*>(widget))
        actual = log->toPlainText();
      else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        actual = spin->value();
      else if (auto* list = qobject_cast<QComboBox*>(widget))
        actual = list->currentText();
      else if (auto* label = qobject_cast<QLabel*>(widget))
        actual = label->text();
      QCOMPARE(actual.toString(), c.value.toString());
      QCOMPARE(widget->isEnabled(), c.enabled);
    }
    QCOMPARE(window_->findChild<QSpinBox*>("funcSPE")->maximum(), 255);
    QCOMPARE(window_->findChild<QSpinBox*>("prte")->maximum(), 65534);
    QCOMPARE(window_->findChild<QLineEdit*>("passLE")->echoMode(), QLineEdit::Password);
    // The lookup by type is the check: LogMemo has to be a LogView, whereas the request field
    // below is an ordinary editor the user can type in.
    QVERIFY(window_->findChild<LogView*>("LogMemo") != nullptr);  // a read-only log
    QVERIFY(!window_->findChild<QPlainTextEdit*>("httpcmdMO")->isReadOnly());
    QCOMPARE(window_->ModbusTAB->ModFmCB->count(), 6);
    QCOMPARE(window_->SnmpTAB->snmpvaluecb->count(), 14);

    // Menus: two of the Settings items ticked.
    QVERIFY(!window_->DebugMN->isChecked());
    QVERIFY(window_->UDPbindMN->isChecked());
    QVERIFY(!window_->AddAdminMN->isChecked());
    QVERIFY(window_->AutoFwMN->isChecked());

    // The devices table: header and 8 empty rows.
    const QAbstractItemModel* devices = window_->DiscoveryTAB->NajdeneSG->model();
    QCOMPARE(devices->rowCount(), 8);
    QCOMPARE(devices->columnCount(), 6);
    const QStringList headers = {"№ ",       " Hostname", " Serial / MAC",
                                 " Address", " Model",    " Firmware"};
    // Five widths for six columns: the last one depends on the width of the window and has its own
    // test, firmwareColumnFollowsTheWindowWidth.
    const int widths[] = {40, 130, 156, 175, 96};
    for (int column = 0; column < 6; ++column) {
      QCOMPARE(devices->headerData(column, Qt::Horizontal).toString(), headers[column]);
      if (column < 5)
        QCOMPARE(window_->DiscoveryTAB->NajdeneSG->columnWidth(column), widths[column]);
    }

    // Pages in order.
    const QStringList pages = {"Discovery", "Data",        "Modbus", "SNMP",
                               "SNMP Trap", "HTTP server", "Log",    "Watch"};
    // The count is compared first, so an extra page at the end is noticed as well.
    QCOMPARE(window_->StrankyT->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) QCOMPARE(window_->StrankyT->tabText(i), pages[i]);

    // Hints are tool tips and status tips.
    QCOMPARE(window_->DiscoveryTAB->DiscoveryB->toolTip(),
             QString(" Look for Devices on the Local Network "));
    QCOMPARE(window_->DiscoveryTAB->DiscoveryB->statusTip(),
             QString(" Look for Devices on the Local Network "));
  }

  void showingTheWindowLogsTheLocalAddressesFirst() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(window_->windowTitle(), QString("Zidovovuz ede Dididaz ivuduru"));
    QCOMPARE(window_->StrankyT->currentWidget(), window_->DiscoveryTAB);
    // Waits with the event loop running, as the line may arrive after the window is exposed.
    QTRY_VERIFY(!window_->LogTAB->LogMemo->toPlainText().isEmpty());
    const QStringList lines = Lines(window_->LogTAB->LogMemo);
    // Only the end is compared because a time stamp and a tab come first. A comma follows each
    // address, the last one included.
    QVERIFY(lines.first().endsWith("\tLocal Addresses:192.168.1.10,10.0.0.5,"));
    // family() gives the family asked for, not the one the system found, so this holds on machines
    // without that font.
    QCOMPARE(window_->LogTAB->LogMemo->font().family(), QString("Lucida Console"));
    QCOMPARE(window_->LogTAB->LogMemo->font().pointSize(), 8);
    QCOMPARE(window_->TrapTAB->TrapMO->font(), window_->LogTAB->LogMemo->font());
  }

  void stampedLogLines() {
    window_->HandleNotify(LogStamped, "hello");
    window_->HandleNotify(LogStamped, "");
    window_->HandleNotify(LogPlain, "plain");
    // A code outside the known ones must be dropped without a trace: four calls, three lines.
    window_->HandleNotify(static_cast<NotifyCode>(9999), "ignored");
    const QStringList lines = Lines(window_->LogTAB->LogMemo);
    QCOMPARE(lines.size(), 3);
    const QRegularExpression stamp(R"(^\d{8}-\d{6}\.\d{3}\t)");
    QVERIFY(stamp.match(lines[0]).hasMatch());
    // The stamp is 8 digits, a dash, 6 digits, a point, 3 digits and a tab: 8 + 1 + 6 + 1 + 3 + 1
    // = 20 characters, so the message starts at index 20.
    QCOMPARE(lines[0].mid(20), QString("hello"));
    QCOMPARE(lines[1].size(), 20);  // the time stamp and a TAB only
    QCOMPARE(lines[2], QString("plain"));
  }

  void permissionHintBringsTheLogForward() {
    // Starts from another page so that the switch to the log can be seen.
    window_->StrankyT->setCurrentWidget(window_->ModbusTAB);
    window_->HandleNotify(PortPermissionDenied, "");
    QCOMPARE(window_->StrankyT->currentWidget(), window_->LogTAB);
    const QStringList lines = Lines(window_->LogTAB->LogMemo);
    QCOMPARE(lines.size(), 2);
    // The hint names the running executable, which here is the test program, so the path is asked
    // for and not written out.
    const QString program = QCoreApplication::applicationFilePath();
    QCOMPARE(
        lines[0],
        "You don't have permissions to listen on selected port. Run this program as root (sudo " +
            program + ") or use capabilities: (sudo setcap cap_net_bind_service=+epi " + program +
            ")");
    // An empty line follows the hint and has no time stamp, unlike an empty LogStamped message.
    QCOMPARE(lines[1], QString());
  }

  void stateCodesAndLabels() {
    // Each busy code disables its controls and the matching idle code enables them again. Trap and
    // HTTP GET have two controls apiece, and both must follow.
    const struct {
      NotifyCode busy, idle;
      QList<QWidget*> controls;
    } pairs[] = {
        {DiscoveryBusy, DiscoveryIdle, {window_->DiscoveryTAB->DiscoveryB}},
        {HttpServerBusy, HttpServerIdle, {window_->HttpTAB->httpstartB}},
        {TrapServerBusy,
         TrapServerIdle,
         {window_->TrapTAB->trapstart, window_->TrapTAB->trapporte}},
        {HttpGetBusy, HttpGetIdle, {window_->XMLsTAB->Button1, window_->XMLsTAB->Button2}},
    };
    for (const auto& pair : pairs) {
      window_->HandleNotify(pair.busy, "");
      for (QWidget* control : pair.controls) QVERIFY(!control->isEnabled());
      window_->HandleNotify(pair.idle, "");
      for (QWidget* control : pair.controls) QVERIFY(control->isEnabled());
    }
    // The labels start as "0 B", so even a size of zero shows that the text was rewritten. The
    // padding is part of the expected text: the number takes 7 places in this label and 8 in the
    // next.
    window_->HandleNotify(DataSize, "", ByteSize{0});
    QCOMPARE(window_->XMLsTAB->ghttpLB->text(), QString("      0   B"));
    window_->HandleNotify(PushSize, "", PushProgress{0, true});
    QCOMPARE(window_->HttpTAB->httpsLB->text(), QString("       0B"));
    // The count passed is positive; the minus sign comes from the flag being false. 1500 is shown
    // as 1.5 k, so the unit steps at 1000.
    window_->HandleNotify(PushSize, "", PushProgress{1500, false});  // still arriving
    QCOMPARE(window_->HttpTAB->httpsLB->text(), QString(" -1.5 k B"));
    window_->HandleNotify(StatusText, "Discovery done.");
    QCOMPARE(window_->HSB->currentMessage(), QString("Discovery done."));
  }

  void dataTextIsDecodedWhenTicked() {
    // One chunk of 5 bytes, then the closing chunk of size 0. Decoding removes the size lines and
    // the breaks around them and leaves the header as it was.
    const std::string chunked =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello\r\n0\r\n\r\n";
    window_->XMLsTAB->dechuncb->setChecked(true);
    window_->HandleNotify(DataSet, chunked);
    const QString decoded = "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\nHello";
    QCOMPARE(window_->XMLsTAB->DataMO->toPlainText(), decoded);
    // Unticking does not bring the chunked form back; the text on show stays until the next
    // DataSet.
    window_->XMLsTAB->dechuncb->setChecked(false);
    QCOMPARE(window_->XMLsTAB->DataMO->toPlainText(), decoded);
    window_->HandleNotify(DataSet, std::string("caf\xE9", 4));  // not UTF-8: shown as Latin-1
    QCOMPARE(window_->XMLsTAB->DataMO->toPlainText(), QString::fromLatin1("caf\xE9"));
  }

  void deviceRowsFromNotifications() {
    // This item is ticked at the start, so it is turned off before the first address arrives; the
    // model column is then expected to stay empty.
    window_->AutoFwMN->setChecked(false);
    // Ten devices against the eight empty rows of the start, so the table has to grow. The
    // notifications carry no row number: a device's hostname, serial and address belong together
    // only by their order.
    for (int device = 1; device <= 10; ++device) {
      window_->HandleNotify(DeviceHostname, "host" + std::to_string(device));
      window_->HandleNotify(DeviceSerial, "00:11:22:33:44:" + std::to_string(device));
      window_->HandleNotify(DeviceAddress, "http://10.0.0." + std::to_string(device));
    }
    // Device n is row n - 1 of the model (the header is no row of it).
    const QAbstractItemModel* devices = window_->DiscoveryTAB->NajdeneSG->model();
    const auto cell = [devices](int device, int column) {
      return devices->index(device - 1, column).data().toString();
    };
    QCOMPARE(devices->rowCount() + 1, 11);  // header included
    QCOMPARE(cell(1, 0), QString("1 "));
    QCOMPARE(cell(10, 0), QString("10 "));
    QCOMPARE(cell(10, 3), QString("http://10.0.0.10"));
    QVERIFY(cell(10, 4).isEmpty());
  }

  void firmwareColumnFollowsTheWindowWidth() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->restorewinsizeMNClick();
    // Waits, since the window system may carry out the resize later.
    QTRY_COMPARE(window_->width(), 787);
    QCOMPARE(window_->DiscoveryTAB->NajdeneSG->width(), 745);
    // The five fixed columns add up to 40 + 130 + 156 + 175 + 96 = 597. Of the 745 the table has,
    // 148 remain, and the column takes 144, which leaves 4 over.
    QCOMPARE(window_->DiscoveryTAB->NajdeneSG->columnWidth(5), 144);
    // A width set by hand that differs from 144, so that a column left alone can be told from one
    // set again. By the same sum a window of 700 would leave 700 - 42 - 597 - 4 = 57.
    window_->DiscoveryTAB->NajdeneSG->setColumnWidth(5, 100);
    window_->resize(700, window_->height());
    QTRY_COMPARE(window_->width(), 700);
    QCOMPARE(window_->DiscoveryTAB->NajdeneSG->columnWidth(5), 100);  // narrow: left as it was
  }

  void closeQuestionAndShift() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QString text, title;
    // Set up anew for each question, as one call answers one box.
    Answer(QMessageBox::No, &text, &title);
    QVERIFY(!window_->FormCloseQuery());
    QCOMPARE(text, QString("Do you want to close?"));
    QCOMPARE(title, QString("Zidovovuz ede Dididaz ivuduru"));
    Answer(QMessageBox::Yes, &text, &title);
    QVERIFY(window_->FormCloseQuery());

    // As the window system reports them: the state before the Shift key changed it (Qt
    // then reports Shift held during the press and released during the release).
    QKeyEvent shift_down(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    // Sent to a field on a page, not to the window: the window has to notice Shift wherever the
    // focus is.
    QApplication::sendEvent(window_->ModbusTAB->adre, &shift_down);
    // No answer is waiting here, so a box would stay open and block the test.
    QVERIFY(window_->FormCloseQuery());  // Shift held: no question
    QKeyEvent shift_up(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    QApplication::sendEvent(window_->ModbusTAB->adre, &shift_up);
    Answer(QMessageBox::No, &text, &title);
    QVERIFY(!window_->FormCloseQuery());  // released again: the question comes back
  }

  void aboutBox() {
    const QStringList lines = window_->AboutText().split("\r\n");
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QString("Dazuzer device finder and test bench"));
    QVERIFY(
        QRegularExpression(
            R"(^Version: \d+\.\d+\.\d+\.\d+, Compiled: \d{4}-\d{2}-\d{2} at \d{2}:\d{2}:\d{2}$)")
            .match(lines[1])
            .hasMatch());
    QVERIFY(lines[2].startsWith("Copyright"));
    QVERIFY(!lines[3].isEmpty());
    QCOMPARE(lines[4], QString());
    // Compared with the Qt loaded at run time, not the version compiled against.
    QVERIFY(lines[5].startsWith("Qt " + QString(qVersion()) + ", "));
    QVERIFY(lines[6].startsWith(' '));
  }

  // Ties the time in the About text to three things on disk: the generated stamp file, this
  // executable and the program's sources. It has to run from the build directory, where the stamp
  // and the CMake cache are found by relative name.
  void aboutBoxShowsWhenThisProgramWasBuilt() {
    const QRegularExpressionMatch compiled =
        QRegularExpression(R"(Compiled: (\S+) at (\S+)\r\n)").match(window_->AboutText());
    QVERIFY(compiled.hasMatch());
    const QDateTime shown = QDateTime::fromString(compiled.captured(1) + " " + compiled.captured(2),
                                                  "yyyy-MM-dd HH:mm:ss");
    QVERIFY(shown.isValid());
    // This test program sits in the build directory and links the same stamp as the program.
    const QDir build(QCoreApplication::applicationDirPath());
    const QFileInfo stamp(build.filePath("generated/build_time.cpp"));
    QVERIFY(stamp.exists());
    // The text shows whole seconds while file times may be finer, hence the second of tolerance
    // here and in the comparisons below.
    QVERIFY2(qAbs(stamp.lastModified().secsTo(shown)) <= 1,
             qPrintable(stamp.lastModified().toString()));
    QVERIFY(shown <= QFileInfo(QCoreApplication::applicationFilePath()).lastModified().addSecs(1));
    // Stale after a rebuild is what a configure-time stamp would be: no source of the program
    // may be newer than the time shown.
    QFile cache(build.filePath("CMakeCache.txt"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch source_dir =
        QRegularExpression(R"(^kovraf_SOURCE_DIR:STATIC=(.*)$)",
                           QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(cache.readAll()));
    QVERIFY(source_dir.hasMatch());
    QDirIterator sources(source_dir.captured(1).trimmed() + "/src", QDir::Files,
                         QDirIterator::Subdirectories);
    int checked = 0;
    while (sources.hasNext()) {
      const QFileInfo source(sources.next());
      // A source edited after the last build fails here too, until the program is built again.
      QVERIFY2(source.lastModified().addSecs(-1) <= shown, qPrintable(source.filePath()));
      ++checked;
    }
    // A wrong or empty directory would skip the loop and let the test pass with nothing compared.
    QVERIFY(checked > 0);
  }

  void settingsMenuItemsWriteTheSettings() {
    // Each trigger flips the tick and the setting with it. DebugMN starts unticked and UDPbindMN
    // ticked, which is why the expected values run in opposite order. The second trigger puts the
    // setting back.
    window_->DebugMN->trigger();
    QVERIFY(DebugLog);
    window_->DebugMN->trigger();
    QVERIFY(!DebugLog);
    window_->UDPbindMN->trigger();
    QVERIFY(!BindAllLocal);
    window_->UDPbindMN->trigger();
    QVERIFY(BindAllLocal);
  }

  void dataPageAddressAndLogCsvRequest() {
    window_->XMLsTAB->deviceaddrportLE->setText("http://192.168.1.2:8080/status.xml");
    // Emptied so that the first request carries a credential made without a password, to compare
    // with the one below.
    window_->DiscoveryTAB->passLE->setText("");
    window_->XMLsTAB->getlogcsvMNClick();
    QCOMPARE(window_->StrankyT->currentWidget(), window_->XMLsTAB);
    QCOMPARE(window_->XMLsTAB->deviceaddrportLE->text(), QString("192.168.1.2:8080"));
    QCOMPARE(
        window_->XMLsTAB->httpcmdMO->toPlainText(),
        QString("GET /logger/log.csv HTTP/1.1\nHost: 192.168.1.2\nAuthorization: Basic YWRtaW46\n"
                "Connection: close\n\n"));
    // The password field is still empty, so the longer credential in the second request comes from
    // this menu item. The request text is built anew on each call, so a later tick takes effect.
    window_->AddAdminMN->setChecked(true);
    window_->XMLsTAB->getlogcsvMNClick();
    QVERIFY(window_->XMLsTAB->httpcmdMO->toPlainText().contains("Basic YWRtaW46dHVwb2w="));
  }
};

// Runs the private slots in the order they are declared, with init and cleanup around each, in a
// QApplication that the widgets need.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
