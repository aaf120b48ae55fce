// The HTTP server page as a user meets it: the server started at program start on the
// page's port, a push shown in the two memos, the response text, and the memos that
// maximise over each other.
#include "hlavna/pages/http_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <memory>

#include "hlavna/logs/log_view.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/http/push_summary.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "shown_lines.h"

using namespace komumikacna;

namespace {

// Names no Content-Length, so nothing in the header tells where the body ends; Push() ends its
// sending side right after it. The ID, Key and DeviceName here are the values the log test expects
// to read back.
const std::string kPush =
    "POST /push HTTP/1.1\r\nContent-Type: text/xml\r\n\r\n"
    "<Dazuzer><ID>00:C0:3D:12:34:56</ID><Key>tajne</Key><DeviceName>Dvor</DeviceName></Dazuzer>";

// Binding to port "0" lets the system pick a port free at that moment. 0 is returned when the bind
// fails, which init() rejects.
int FreeLoopbackPort() {
  net::TcpListener probe;
  return probe.Bind("127.0.0.1", "0") ? probe.LocalPort() : 0;
}

}  // namespace

// Qt Test runs init() before and cleanup() after each test slot, so every test has its own window,
// default settings and a server already listening on port_. Tests therefore may leave memos
// maximised or the server stopped.
class HttpPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;
  int port_ = 0;

  QStringList Lines(const LogView* memo) { return testing_support::ShownLines(*window_, memo); }

  int CountLines(LogView* memo, const QString& prefix) {
    const QStringList lines = Lines(memo);
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
  }

  // Reads port_ at each call, so it is of use only after init() has chosen the port.
  QString ListenLine() const { return "Listen at port " + QString::number(port_); }

  // Sends a request as a controller would (ending its side at once) and returns the reply.
  std::string Push(const std::string& request) {
    // Blocks the test's thread without running the event loop. The reply can be here before the
    // window has shown anything of the push, so callers poll the log afterwards.
    net::TcpClient client;
    if (!client.Connect("127.0.0.1", std::to_string(port_))) return "no connection";
    client.SendAll(request);
    // Ends only the sending direction; the reply can still be read.
    client.ShutdownSending();
    std::string reply;
    // Stops when Receive returns false, or at 65536 bytes, so an endless reply cannot hold the
    // test.
    while (reply.size() < 65536 && client.Receive(5000, reply)) {
    }
    return reply;
  }

  // Read anew at each use, since the page's width changes with the window's.
  int TabWidth() const { return window_->HttpTAB->width(); }

  // Stacking order among the page's children: later is nearer the front.
  qsizetype ZOrder(QWidget* control) const { return window_->HttpTAB->children().indexOf(control); }

 private slots:
  void init() {
    ResetSettings();
    // One fixed address makes the log's "Local IP's" line the same on every machine. Set before
    // the window exists, so that the first start already uses it.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    port_ = FreeLoopbackPort();
    QVERIFY(port_ != 0);
    window_ = std::make_unique<TKOVRAF>();
    // Before the message loop runs, so that the start at program start takes this port.
    window_->HttpTAB->httpporte->setValue(port_);
    window_->show();
    // Keyboard focus, which several tests move between controls, needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->StrankyT->setCurrentWidget(window_->HttpTAB);
    // The server starts only once events are processed. Waiting for its line here means that no
    // test pushes before the port is open.
    QTRY_COMPARE(CountLines(window_->HttpTAB->HttpMO, ListenLine()), 1);
  }

  void cleanup() {
    // Workers end before the window they report to is destroyed.
    QVERIFY(StopAllWorkers(std::chrono::seconds(3)));
    window_.reset();
    net::SetInterfaceLister({});
    ResetSettings();
  }

  void startsAtProgramStartOnThePagePort() {
    QCOMPARE(Lines(window_->HttpTAB->HttpMO),
             QStringList({"Local IP's: 192.168.1.10,", ListenLine()}));
    QVERIFY(!window_->HttpTAB->httpstartB->isEnabled());
  }

  void pushIsSummarisedInTheLogAndShownWhole() {
    QCOMPARE(Push(kPush), PostReply("set FIN\r\n"));
    // The first such line is from program start. The second closes the push's block, so once it
    // shows, the lines read below are complete.
    QTRY_COMPARE(CountLines(window_->HttpTAB->HttpMO, ListenLine()),
                 2);  // listening again afterwards
    const QStringList log = Lines(window_->HttpTAB->HttpMO);
    // Two lines from the start, then seven for the push: log[2] to log[8].
    QCOMPARE(log.size(), 9);
    QVERIFY2(log[2].startsWith("Connection from: 127.0.0.1:"), qPrintable(log[2]));
    QCOMPARE(log[3], "Received: " + QString::number(kPush.size()) + " Bytes");
    QCOMPARE(log[4], QString("ID: 00:C0:3D:12:34:56\tKey: tajne"));
    QCOMPARE(log[5], QString("Device: Dvor"));
    QVERIFY2(log[6].startsWith("End... "), qPrintable(log[6]));
    QCOMPARE(log[7], QString());  // the End line carries its own line end
    QCOMPARE(log[8], ListenLine());
    // toPlainText() separates lines with "\n" alone, hence the replacement in the expected text.
    QCOMPARE(window_->HttpTAB->LastdataMO->toPlainText(),
             QString::fromStdString(kPush).replace("\r\n", "\n"));
    // The label follows the system's locale, so the expected text is built with the same decimal
    // sign.
    const char separator = QLocale::system().decimalPoint().at(0).toLatin1();
    QCOMPARE(window_->HttpTAB->httpsLB->text(),
             QString::fromStdString(
                 SizeTextShort(static_cast<std::int64_t>(kPush.size()), separator) + "B"));
    QCOMPARE(window_->HSB->currentMessage(), QString("HTTP from: 127.0.0.1"));
  }

  void enterInTheResponseEditChangesTheReply() {
    window_->HttpTAB->PostResponseED->setFocus();
    window_->HttpTAB->PostResponseED->selectAll();
    QTest::keyClicks(window_->HttpTAB->PostResponseED, "OK");
    QTest::keyClick(window_->HttpTAB->PostResponseED, Qt::Key_Return);
    // Compared without waiting: Return takes effect at once, and "\r\n" is added to the typed
    // text.
    QCOMPARE(PostResponse.Get(), std::string("OK\r\n"));
    QCOMPARE(Push(kPush), PostReply("OK\r\n"));
  }

  void leavingTheResponseEditChangesTheReply() {
    window_->HttpTAB->PostResponseED->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window_->HttpTAB->PostResponseED);
    window_->HttpTAB->PostResponseED->selectAll();
    QTest::keyClicks(window_->HttpTAB->PostResponseED, "ACK");
    QCOMPARE(PostResponse.Get(), std::string("set FIN\r\n"));  // not yet: still editing
    window_->HttpTAB->httpporte->setFocus();
    QTRY_COMPARE(PostResponse.Get(), std::string("ACK\r\n"));
  }

  void stopAndStartAgain() {
    QTest::mouseClick(window_->HttpTAB->HttpStopB, Qt::LeftButton);
    // A click on a disabled button does nothing, so the second click must wait for this.
    QTRY_VERIFY(window_->HttpTAB->httpstartB->isEnabled());
    QTest::mouseClick(window_->HttpTAB->httpstartB, Qt::LeftButton);
    QTRY_VERIFY(!window_->HttpTAB->httpstartB->isEnabled());
    // Exactly two lines: nothing of the first run stays in the memo.
    QTRY_COMPARE(Lines(window_->HttpTAB->HttpMO),
                 QStringList({"Local IP's: 192.168.1.10,", ListenLine()}));
  }

  void portInUseEndsTheServerAndEnablesStart() {
    window_->HttpTAB->HttpStopBClick();
    // The old server must have let go of the port before holder can bind it.
    QTRY_VERIFY(window_->HttpTAB->httpstartB->isEnabled());
    net::TcpListener holder;  // another program takes the port meanwhile
    QVERIFY(holder.Bind("0.0.0.0", std::to_string(port_)) && holder.Listen());
    window_->HttpTAB->httpstartBClick();
    // 98 is Linux's EADDRINUSE, followed by the system's text for it.
    const QString failure = "HTTP Listen failed with error code: 98 : Address already in use";
    QTRY_COMPARE(window_->HSB->currentMessage(), failure);
    QTRY_VERIFY(window_->HttpTAB->httpstartB->isEnabled());
    const QStringList log = Lines(window_->LogTAB->LogMemo);
    // Only the end of the line is compared, after the tab; it must be logged once, not repeated.
    QCOMPARE(std::count_if(log.begin(), log.end(),
                           [&](const QString& line) { return line.endsWith("\t" + failure); }),
             1);
  }

  void startWhileRunningKeepsTheRunningServer() {
    // Calls the slot directly, since a click would not get through the disabled button.
    window_->HttpTAB->httpstartBClick();  // as code 1089 would, before the busy code disabled Start
    // A fixed wait, as there is no change to poll for: it gives a second server time to fail on
    // the occupied port.
    QTest::qWait(300);
    QVERIFY(!window_->HttpTAB->httpstartB->isEnabled());
    QVERIFY(!window_->LogTAB->LogMemo->toPlainText().contains("HTTP Listen failed"));
    window_->HttpTAB->HttpStopBClick();  // the one handle still reaches the running server
    QTRY_VERIFY(window_->HttpTAB->httpstartB->isEnabled());
  }

  void memosMaximiseAndRestoreOnDoubleClick() {
    QTest::mouseDClick(window_->HttpTAB->HttpMO->viewport(), Qt::LeftButton);
    // Maximised, a memo keeps 16 pixels free on either side: on a page 1000 wide it is 968.
    QCOMPARE(window_->HttpTAB->HttpMO->width(), TabWidth() - 16 - 16);
    QVERIFY(ZOrder(window_->HttpTAB->LastdataMO) < ZOrder(window_->HttpTAB->HttpMO));
    QTest::mouseDClick(window_->HttpTAB->HttpMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->HttpTAB->HttpMO->width(), 448);
    QVERIFY(ZOrder(window_->HttpTAB->HttpMO) < ZOrder(window_->HttpTAB->LastdataMO));

    QTest::mouseDClick(window_->HttpTAB->LastdataMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->HttpTAB->LastdataMO->x(), 16);
    QCOMPARE(window_->HttpTAB->LastdataMO->width(), TabWidth() - 16 - 16);
    QTest::mouseDClick(window_->HttpTAB->LastdataMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->HttpTAB->LastdataMO->x(), 16 + 448 + 5);
    // Restored, it starts at 16 + 448 + 5 = 469 and runs to 16 before the right edge: 515 on a
    // page 1000 wide.
    QCOMPARE(window_->HttpTAB->LastdataMO->width(), TabWidth() - 469 - 16);
  }

  void enterMaximisesOverTheOtherMemoAndRestoresBesideIt() {
    window_->HttpTAB->LastdataMO->setFocus();
    QTest::keyClick(window_->HttpTAB->LastdataMO, Qt::Key_Return);
    QCOMPARE(window_->HttpTAB->LastdataMO->geometry().left(), window_->HttpTAB->HttpMO->x());
    QCOMPARE(window_->HttpTAB->LastdataMO->width(), TabWidth() - 16 - 16);
    QVERIFY(ZOrder(window_->HttpTAB->HttpMO) < ZOrder(window_->HttpTAB->LastdataMO));
    // Key_Enter is the keypad's key; it toggles just as Key_Return does.
    QTest::keyClick(window_->HttpTAB->LastdataMO, Qt::Key_Enter);
    QCOMPARE(window_->HttpTAB->LastdataMO->x(), 469);
    QCOMPARE(window_->HttpTAB->LastdataMO->width(), TabWidth() - 469 - 16);

    window_->HttpTAB->HttpMO->setFocus();
    QTest::keyClick(window_->HttpTAB->HttpMO, Qt::Key_Return);
    QCOMPARE(window_->HttpTAB->HttpMO->width(), TabWidth() - 16 - 16);
  }

  void maximisedMemoKeepsItsPlaceWhenTheWindowGrows() {
    QTest::mouseDClick(window_->HttpTAB->LastdataMO->viewport(), Qt::LeftButton);
    window_->resize(window_->width() + 100, window_->height() + 50);
    // Both sides are evaluated again at each try, so the memo is measured against the grown page:
    // 100 pixels more page, 100 more memo.
    QTRY_COMPARE(window_->HttpTAB->LastdataMO->width(), TabWidth() - 16 - 16);
    QCOMPARE(window_->HttpTAB->LastdataMO->x(), 16);
    QCOMPARE(window_->HttpTAB->HttpMO->width(), 448);  // anchored left only: keeps its width
  }
};

// Creates the QApplication and runs the private slots. The .moc include has to follow, because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(HttpPageTest)
#include "http_page_test.moc"
