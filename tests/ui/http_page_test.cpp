// The HTTP server page as a user meets it: the server started at program start on the
// page's port, a push shown in the two memos, the response text, and the memos that
// maximise over each other.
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

#include "hlavna/log_view.h"
#include "hlavna/tkovraf.h"
#include "shown_lines.h"
#include "komumikacna/local_addresses.h"
#include "komumikacna/push_summary.h"
#include "komumikacna/settings.h"
#include "komumikacna/socket.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/worker.h"

using namespace komumikacna;

namespace {

const std::string kPush =
    "POST /push HTTP/1.1\r\nContent-Type: text/xml\r\n\r\n"
    "<Dazuzer><ID>00:C0:3D:12:34:56</ID><Key>tajne</Key><DeviceName>Dvor</DeviceName></Dazuzer>";

int FreeLoopbackPort() {
  net::TcpListener probe;
  return probe.Bind("127.0.0.1", "0") ? probe.LocalPort() : 0;
}

}  // namespace

class HttpPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;
  int port_ = 0;

  QStringList Lines(const LogView* memo) { return testing_support::ShownLines(*window_, memo); }

  int CountLines(LogView* memo, const QString& prefix) {
    const QStringList lines = Lines(memo);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
  }

  QString ListenLine() const { return "Listen at port " + QString::number(port_); }

  // Sends a request as a controller would (ending its side at once) and returns the reply.
  std::string Push(const std::string& request) {
    net::TcpClient client;
    if (!client.Connect("127.0.0.1", std::to_string(port_))) return "no connection";
    client.SendAll(request);
    client.ShutdownSending();
    std::string reply;
    while (reply.size() < 65536 && client.Receive(5000, reply)) {
    }
    return reply;
  }

  int TabWidth() const { return window_->HttpTAB->width(); }

  // Stacking order among the page's children: later is nearer the front.
  qsizetype ZOrder(QWidget* control) const { return window_->HttpTAB->children().indexOf(control); }

 private slots:
  void init() {
    ResetSettings();
    SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    port_ = FreeLoopbackPort();
    QVERIFY(port_ != 0);
    window_ = std::make_unique<TKOVRAF>();
    // Before the message loop runs, so that the start at program start takes this port.
    window_->httpporte->setValue(port_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->StrankyT->setCurrentWidget(window_->HttpTAB);
    QTRY_COMPARE(CountLines(window_->HttpMO, ListenLine()), 1);
  }

  void cleanup() {
    QVERIFY(StopAllWorkers(std::chrono::seconds(3)));
    window_.reset();
    SetInterfaceLister({});
    ResetSettings();
  }

  void startsAtProgramStartOnThePagePort() {
    QCOMPARE(Lines(window_->HttpMO), QStringList({"Local IP's: 192.168.1.10,", ListenLine()}));
    QVERIFY(!window_->httpstartB->isEnabled());
  }

  void pushIsSummarisedInTheLogAndShownWhole() {
    QCOMPARE(Push(kPush), PostReply("set FIN\r\n"));
    QTRY_COMPARE(CountLines(window_->HttpMO, ListenLine()), 2);  // listening again afterwards
    const QStringList log = Lines(window_->HttpMO);
    QCOMPARE(log.size(), 9);
    QVERIFY2(log[2].startsWith("Connection from: 127.0.0.1:"), qPrintable(log[2]));
    QCOMPARE(log[3], "Received: " + QString::number(kPush.size()) + " Bytes");
    QCOMPARE(log[4], QString("ID: 00:C0:3D:12:34:56\tKey: tajne"));
    QCOMPARE(log[5], QString("Device: Dvor"));
    QVERIFY2(log[6].startsWith("End... "), qPrintable(log[6]));
    QCOMPARE(log[7], QString());  // the End line carries its own line end
    QCOMPARE(log[8], ListenLine());
    QCOMPARE(window_->LastdataMO->toPlainText(), QString::fromStdString(kPush).replace("\r\n", "\n"));
    const char separator = QLocale::system().decimalPoint().at(0).toLatin1();
    QCOMPARE(window_->httpsLB->text(),
             QString::fromStdString(SizeTextShort(static_cast<std::int64_t>(kPush.size()), separator) + "B"));
    QCOMPARE(window_->HSB->currentMessage(), QString("HTTP from: 127.0.0.1"));
  }

  void enterInTheResponseEditChangesTheReply() {
    window_->PostResponseED->setFocus();
    window_->PostResponseED->selectAll();
    QTest::keyClicks(window_->PostResponseED, "OK");
    QTest::keyClick(window_->PostResponseED, Qt::Key_Return);
    QCOMPARE(PostResponse.Get(), std::string("OK\r\n"));
    QCOMPARE(Push(kPush), PostReply("OK\r\n"));
  }

  void leavingTheResponseEditChangesTheReply() {
    window_->PostResponseED->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window_->PostResponseED);
    window_->PostResponseED->selectAll();
    QTest::keyClicks(window_->PostResponseED, "ACK");
    QCOMPARE(PostResponse.Get(), std::string("set FIN\r\n"));  // not yet: still editing
    window_->httpporte->setFocus();
    QTRY_COMPARE(PostResponse.Get(), std::string("ACK\r\n"));
  }

  void stopAndStartAgain() {
    QTest::mouseClick(window_->HttpStopB, Qt::LeftButton);
    QTRY_VERIFY(window_->httpstartB->isEnabled());
    QTest::mouseClick(window_->httpstartB, Qt::LeftButton);
    QTRY_VERIFY(!window_->httpstartB->isEnabled());
    QTRY_COMPARE(Lines(window_->HttpMO), QStringList({"Local IP's: 192.168.1.10,", ListenLine()}));
  }

  void portInUseEndsTheServerAndEnablesStart() {
    window_->HttpStopBClick();
    QTRY_VERIFY(window_->httpstartB->isEnabled());
    komumikacna::net::TcpListener holder;  // another program takes the port meanwhile
    QVERIFY(holder.Bind("0.0.0.0", std::to_string(port_)) && holder.Listen());
    window_->httpstartBClick();
    const QString failure = "HTTP Listen failed with error code: 98 : Address already in use";
    QTRY_COMPARE(window_->HSB->currentMessage(), failure);
    QTRY_VERIFY(window_->httpstartB->isEnabled());
    const QStringList log = Lines(window_->LogMemo);
    QCOMPARE(std::count_if(log.begin(), log.end(), [&](const QString& line) { return line.endsWith("\t" + failure); }),
             1);
  }

  void startWhileRunningKeepsTheRunningServer() {
    window_->httpstartBClick();  // as code 1089 would, before the busy code disabled Start
    QTest::qWait(300);
    QVERIFY(!window_->httpstartB->isEnabled());
    QVERIFY(!window_->LogMemo->toPlainText().contains("HTTP Listen failed"));
    window_->HttpStopBClick();  // the one handle still reaches the running server
    QTRY_VERIFY(window_->httpstartB->isEnabled());
  }

  void memosMaximiseAndRestoreOnDoubleClick() {
    QTest::mouseDClick(window_->HttpMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->HttpMO->width(), TabWidth() - 16 - 16);
    QVERIFY(ZOrder(window_->LastdataMO) < ZOrder(window_->HttpMO));
    QTest::mouseDClick(window_->HttpMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->HttpMO->width(), 448);
    QVERIFY(ZOrder(window_->HttpMO) < ZOrder(window_->LastdataMO));

    QTest::mouseDClick(window_->LastdataMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->LastdataMO->x(), 16);
    QCOMPARE(window_->LastdataMO->width(), TabWidth() - 16 - 16);
    QTest::mouseDClick(window_->LastdataMO->viewport(), Qt::LeftButton);
    QCOMPARE(window_->LastdataMO->x(), 16 + 448 + 5);
    QCOMPARE(window_->LastdataMO->width(), TabWidth() - 469 - 16);
  }

  void enterMaximisesOverTheOtherMemoAndRestoresBesideIt() {
    window_->LastdataMO->setFocus();
    QTest::keyClick(window_->LastdataMO, Qt::Key_Return);
    QCOMPARE(window_->LastdataMO->geometry().left(), window_->HttpMO->x());
    QCOMPARE(window_->LastdataMO->width(), TabWidth() - 16 - 16);
    QVERIFY(ZOrder(window_->HttpMO) < ZOrder(window_->LastdataMO));
    QTest::keyClick(window_->LastdataMO, Qt::Key_Enter);
    QCOMPARE(window_->LastdataMO->x(), 469);
    QCOMPARE(window_->LastdataMO->width(), TabWidth() - 469 - 16);

    window_->HttpMO->setFocus();
    QTest::keyClick(window_->HttpMO, Qt::Key_Return);
    QCOMPARE(window_->HttpMO->width(), TabWidth() - 16 - 16);
  }

  void maximisedMemoKeepsItsPlaceWhenTheWindowGrows() {
    QTest::mouseDClick(window_->LastdataMO->viewport(), Qt::LeftButton);
    window_->resize(window_->width() + 100, window_->height() + 50);
    QTRY_COMPARE(window_->LastdataMO->width(), TabWidth() - 16 - 16);
    QCOMPARE(window_->LastdataMO->x(), 16);
    QCOMPARE(window_->HttpMO->width(), 448);  // anchored left only: keeps its width
  }
};

QTEST_MAIN(HttpPageTest)
#include "http_page_test.moc"
