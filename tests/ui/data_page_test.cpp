// The Data page against small loopback HTTP peers: what is sent and what the page shows.
#include "hlavna/pages/data_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "hlavna/logs/display_text.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "scripted_server.h"

using namespace komumikacna;
using namespace std::chrono_literals;
using testing_support::ScriptedTcpServer;

// Each test slot runs between init and cleanup, so it gets a new window and reset settings. The
// tests wait with the QTRY macros, which keep the event loop turning while a worker is busy.
class DataPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  QString DataText() {
    // Lines may still be pending in the window; without the flush the memo could lag behind what
    // was already logged.
    window_->FlushPendingLines();
    return window_->XMLsTAB->DataMO->toPlainText();
  }

 private slots:
  void init() {
    ResetSettings();
    // Set before the window is made, so that whatever starts with it finds an empty list of
    // interfaces.
    net::SetInterfaceLister(
        [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->HttpTAB->httpporte->setValue(1);  // keep the auto-started servers off common ports
    window_->TrapTAB->trapporte->setValue(1);
  }
  void cleanup() {
    // The window goes first, then the workers get up to five seconds to end, and the lister is put
    // back last so that they do not meet the real interfaces while stopping.
    window_.reset();
    StopAllWorkers(std::chrono::seconds(5));
    net::SetInterfaceLister({});
  }

  void tabLeavesTheRequestForSendAndShow() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->StrankyT->setCurrentWidget(window_->XMLsTAB);
    // Kept for the comparison after the key press: a Tab taken as text would change the request.
    const QString request = window_->XMLsTAB->httpcmdMO->toPlainText();
    window_->XMLsTAB->httpcmdMO->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), window_->XMLsTAB->httpcmdMO);
    QTest::keyClick(window_->XMLsTAB->httpcmdMO, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), window_->XMLsTAB->Button2);
    QCOMPARE(window_->XMLsTAB->httpcmdMO->toPlainText(), request);  // no TAB typed into the request
    QTest::keyClick(window_->XMLsTAB->Button2, Qt::Key_Backtab);
    QTRY_COMPARE(QApplication::focusWidget(), window_->XMLsTAB->httpcmdMO);
  }

  void statusXmlIsFetchedAndShown() {
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<response><FWVER>1.4</FWVER></response>";
    // The connection stays open a while, so the buttons are seen disabled while the worker reads.
    ScriptedTcpServer server({{0ms, reply}}, 500ms);
    window_->XMLsTAB->deviceaddrportLE->setText(
        QString::fromStdString("http://127.0.0.1:" + server.Port()));
    window_->DiscoveryTAB->usernameLE->setText("user1");
    window_->DiscoveryTAB->passLE->setText("secret");
    window_->XMLsTAB->Button1Click();
    QCOMPARE(window_->XMLsTAB->deviceaddrportLE->text(),
             QString::fromStdString("127.0.0.1:" + server.Port()));
    // This line stands until the answer comes; the reply then replaces the memo's whole text.
    QCOMPARE(DataText(), QString::fromStdString(
                             "Getting status.xml from : 127.0.0.1:" + server.Port() + " as user1"));
    // Waits for disabled first and enabled second. Waiting for enabled alone could succeed before
    // the worker had begun.
    QTRY_VERIFY_WITH_TIMEOUT(!window_->XMLsTAB->Button1->isEnabled(), 5000);
    QVERIFY(!window_->XMLsTAB->Button2->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window_->XMLsTAB->Button1->isEnabled(), 10000);
    QVERIFY(window_->XMLsTAB->Button2->isEnabled());
    QCOMPARE(server.Request(), std::string("GET /status.xml?a=user1:secret HTTP/1.1\r\n\r\n"));
    // The memo gives its lines back with "\n", so the CRLFs of the reply are folded before
    // comparing.
    QCOMPARE(DataText(), QString::fromStdString(reply).replace("\r\n", "\n"));
    // The size counts the raw reply, header included, not the body alone.
    QCOMPARE(window_->XMLsTAB->ghttpLB->text(),
             QString::fromStdString(
                 SizeText(static_cast<std::int64_t>(reply.size()), DecimalSeparator()) + "B"));
  }

  void defaultCredentialsWhenTicked() {
    ScriptedTcpServer server({{0ms, "HTTP/1.1 401 Unauthorized\r\n\r\n"}});
    window_->XMLsTAB->deviceaddrportLE->setText(
        QString::fromStdString("127.0.0.1:" + server.Port()));
    // A different name is typed in so that the test shows the tick winning over the field.
    window_->DiscoveryTAB->usernameLE->setText("other");
    window_->AddAdminMN->setChecked(true);
    window_->XMLsTAB->Button1Click();
    QVERIFY(DataText().endsWith(" as admin"));
    QTRY_VERIFY_WITH_TIMEOUT(DataText().startsWith("HTTP/1.1 401"), 10000);
    QCOMPARE(server.Request(), std::string("GET /status.xml?a=admin:tupol HTTP/1.1\r\n\r\n"));
  }

  void customRequestIsSentAsTyped() {
    // One chunk of 5 octets, "Hello", then the chunk of size 0 that ends the body. With dechunking
    // ticked, the sizes disappear and the header stays.
    ScriptedTcpServer server(
        {{0ms, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nHello\r\n0\r\n\r\n"}});
    window_->XMLsTAB->deviceaddrportLE->setText(
        QString::fromStdString("127.0.0.1:" + server.Port()));
    // Typed with "\n" and no closing blank line; the page has to send CRLFs and add the blank line
    // that ends the request.
    window_->XMLsTAB->httpcmdMO->setPlainText("GET /x HTTP/1.1\nHost: dev");
    window_->XMLsTAB->dechuncb->setChecked(true);
    window_->XMLsTAB->Button2Click();
    QCOMPARE(DataText(),
             QString::fromStdString("Sending customt HTTP command to 127.0.0.1:" + server.Port()));
    QTRY_VERIFY_WITH_TIMEOUT(DataText().endsWith("Hello"), 10000);
    QCOMPARE(DataText(), QString("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\nHello"));
    QCOMPARE(server.Request(), std::string("GET /x HTTP/1.1\r\nHost: dev\r\n\r\n"));
  }

  void connectFailureIsAddedToTheMemo() {
    // Bound but not listening: the port is taken, so no other program can answer on it, and a
    // connection is refused. On Linux that is error 111, ECONNREFUSED.
    net::TcpListener probe;
    probe.Bind("127.0.0.1", "0");
    const QString port = QString::number(probe.LocalPort());
    window_->XMLsTAB->deviceaddrportLE->setText("127.0.0.1:" + port);
    window_->XMLsTAB->Button1Click();
    // An error is added below the progress line, where a reply would replace it, so two lines mean
    // the failure has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(DataText().split('\n').size(), 2, 10000);
    QCOMPARE(DataText().split('\n')[1], "Get connect failed with error code 111 : " +
                                            QString::fromStdString(net::ErrorDescription(111)));
    QTRY_VERIFY(window_->XMLsTAB->Button1->isEnabled());
  }

  void bareAddressGainsPort80() {
    // Only the rewritten field matters, and it is compared right after the click without waiting
    // for a connection; cleanup ends what was started.
    window_->XMLsTAB->deviceaddrportLE->setText("192.0.2.1");
    window_->XMLsTAB->getlogcsvMNClick();
    QCOMPARE(window_->XMLsTAB->deviceaddrportLE->text(), QString("192.0.2.1:80"));
  }
};

QTEST_MAIN(DataPageTest)
#include "data_page_test.moc"
