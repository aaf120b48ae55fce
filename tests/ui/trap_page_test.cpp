// The SNMP Trap page as a user meets it: the receiver started at program start on the page's
// port, a trap shown as its block in the trap log, Stop and Start, a port held by another
// socket, and the listening line that replaces the log in debug mode.
#include "hlavna/pages/trap_page.h"

#include <QAction>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <memory>

#include "hlavna/logs/log_view.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "shown_lines.h"
#include "snmp_test_bytes.h"

using namespace komumikacna;

namespace {

// An SNMPv2c trap as net-snmp's snmptrap sends it: community "public", sysUpTime.0
// 123456789, trap OID 1.3.6.1.4.1.38783.0.1 and 1.3.6.1.4.1.38783.1.0 = "hello" (94 octets).
const std::string kV2cTrap = snmp_test::Hex(
    "305c02010104067075626c6963a74f02043a397a150201000201003041301006082b06010201010300430407"
    "5bcd153018060a2b060106030101040100060a2b0601040182ae7f00013013060a2b0601040182ae7f010004"
    "0568656c6c6f");

// Matches eight digits, a dash, six digits, a dot, three digits and a tab, such as
// "20250102-030405.678" before the text. The anchor keeps a similar run of digits later in a line
// from being taken for a stamp.
const QRegularExpression kStamp(QStringLiteral("^\\d{8}-\\d{6}\\.\\d{3}\\t"));

// Binding to port "0" lets the system pick an unused port. A failed bind gives 0, which init()
// rejects.
int FreePort(net::Socket&& probe) { return probe.Bind("127.0.0.1", "0") ? probe.LocalPort() : 0; }

}  // namespace

class TrapPageTest : public QObject {
  Q_OBJECT

 private:
  // Built anew by init() and destroyed by cleanup(), so no test sees another's log or controls.
  std::unique_ptr<TKOVRAF> window_;
  int port_ = 0;

  QStringList Lines(const LogView* memo) { return testing_support::ShownLines(*window_, memo); }

  // Running() and Stopped() are not opposites: each needs both controls to agree, so a
  // half-changed page satisfies neither and the waits go on.
  bool Running() const {
    return !window_->TrapTAB->trapstart->isEnabled() && !window_->TrapTAB->trapporte->isEnabled();
  }
  bool Stopped() const {
    return window_->TrapTAB->trapstart->isEnabled() && window_->TrapTAB->trapporte->isEnabled();
  }

  // Sends the datagram to the receiver from a socket of its own; returns that socket's port.
  int Send(const std::string& datagram) {
    net::UdpSocket sender;
    if (!sender.Bind("127.0.0.1", "0") ||
        !sender.SetDestination("127.0.0.1", std::to_string(port_)) || !sender.SendTo(datagram)) {
      // No bound socket has port 0, so 0 marks a failure; a block expected from port 0 then
      // matches no received trap.
      return 0;
    }
    return sender.LocalPort();
  }

  // The trap log with the time stamps taken off the lines that carry one.
  QStringList Unstamped() {
    QStringList lines = Lines(window_->TrapTAB->TrapMO);
    for (QString& line : lines) line.remove(kStamp);
    return lines;
  }

  // The block kV2cTrap must give, its empty separator line first. sysUpTime counts hundredths of a
  // second: 123456789 is 1234567 whole seconds, which is 14 days and 24967 seconds, or 06:56:07.
  // The version is the number in the message, where 1 stands for SNMPv2c.
  QStringList V2cBlock(int from_port) const {
    return {"",
            "Trap v.1 from: 127.0.0.1:" + QString::number(from_port) + "\tLength: 94",
            "Community: public",
            "Timestamp: 14d 06:56:07",
            "MIB: 1.3.6.1.6.3.1.1.4.1.0\tData: 1.3.6.1.4.1.38783.0.1",
            "MIB: 1.3.6.1.4.1.38783.1.0\tData: hello"};
  }

  QString ListeningLine() const {
    return "SNMP Trap listening at UDP port " + QString::number(port_);
  }

 private slots:
  void init() {
    ResetSettings();
    // A fixed address list, set before the window is built, keeps the tests independent of the
    // machine's own interfaces.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    // Each port is probed with its own protocol, since UDP and TCP ports are taken independently.
    port_ = FreePort(net::UdpSocket());
    const int http_port = FreePort(net::TcpListener());
    QVERIFY(port_ != 0 && http_port != 0);
    window_ = std::make_unique<TKOVRAF>();
    // Before the message loop runs, so that the starts at program start take these ports.
    window_->TrapTAB->trapporte->setValue(port_);
    window_->HttpTAB->httpporte->setValue(http_port);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->StrankyT->setCurrentWidget(window_->TrapTAB);
    // A datagram sent before the receiver has bound its port would be lost, so no test begins
    // until it listens.
    QTRY_VERIFY(Running());
  }

  void cleanup() {
    QVERIFY(StopAllWorkers(std::chrono::seconds(3)));
    window_.reset();
    net::SetInterfaceLister({});
    // The debug test switches this global on, and it outlives the window.
    DebugLog = false;
    ResetSettings();
  }

  void trapShowsItsBlockInTheTrapLog() {
    QCOMPARE(window_->TrapTAB->TrapMO->toPlainText(),
             QString());  // listening is said in the status bar only
    const int first = Send(kV2cTrap);
    QTRY_COMPARE(Unstamped().size(), 6);
    QCOMPARE(Unstamped(), V2cBlock(first));
    QVERIFY2(Lines(window_->TrapTAB->TrapMO)[1].contains(kStamp),
             qPrintable(Lines(window_->TrapTAB->TrapMO)[1]));
    QCOMPARE(window_->HSB->currentMessage(), QString("Trap v.1 from: 127.0.0.1"));

    const int second = Send(kV2cTrap);
    QTRY_COMPARE(Unstamped().size(), 12);
    QCOMPARE(Unstamped(), V2cBlock(first) + V2cBlock(second));  // one empty line between blocks
    const QScrollBar* scroll = window_->TrapTAB->TrapMO->verticalScrollBar();
    QTRY_COMPARE(scroll->value(), scroll->maximum());
  }

  void binaryValueLeavesTheOtherLinesOfItsBlockInUtf8() {
    // The length is given because the first byte is zero; without it the string would end up
    // empty.
    const std::string mac("\x00\x1B\x21\xFF\xFE\x01", 6);  // raw bytes: not UTF-8
    Send(snmp_test::CommunityMessage(
        1, "public", 0xA7, 7,
        snmp_test::VarbindElement("1.3.6.1.4.1.38783.2.0", snmp_test::Octets(mac)) +
            snmp_test::VarbindElement("1.3.6.1.4.1.38783.3.0",
                                      snmp_test::Octets("M\xC3\xBCller"))));
    // Five lines, not six: this trap carries no sysUpTime and so has no Timestamp line, which puts
    // the two values at 3 and 4.
    QTRY_COMPARE(Unstamped().size(), 5);
    const QStringList lines = Unstamped();
    // The bytes that are not UTF-8 are expected as Latin-1, one character per byte. Were the whole
    // block decoded that way, the next line's "ü" would show as two characters.
    QCOMPARE(lines[3], "MIB: 1.3.6.1.4.1.38783.2.0\tData: " + QString::fromLatin1(mac.data(), 6));
    QCOMPARE(lines[4], QString::fromUtf8("MIB: 1.3.6.1.4.1.38783.3.0\tData: M\u00fcller"));
  }

  void burstOfTrapsIsShownWholeAndInOrder() {
    constexpr int kTraps = 3000;
    net::UdpSocket sender;
    QVERIFY(sender.Bind("127.0.0.1", "0"));
    QVERIFY(sender.SetDestination("127.0.0.1", std::to_string(port_)));
    for (int i = 0; i < kTraps; ++i) {
      QVERIFY(sender.SendTo(snmp_test::CommunityMessage(
          1, "public", 0xA7, i,
          snmp_test::VarbindElement("1.3.6.1.4.1.38783.1.0", snmp_test::Int(i)))));
    }
    const QString last = "MIB: 1.3.6.1.4.1.38783.1.0\tData: " + QString::number(kTraps - 1);
    // Reads just the last line on each try instead of copying the whole log, and allows 20 seconds
    // for the burst.
    QTRY_VERIFY_WITH_TIMEOUT(
        window_->TrapTAB->TrapMO->LineText(window_->TrapTAB->TrapMO->LineCount() - 1) == last,
        20000);
    const QStringList lines = Unstamped();
    QCOMPARE(lines.size(), 4 * kTraps);
    for (int i = 0; i < kTraps; ++i) {
      QCOMPARE(lines[4 * i + 3], "MIB: 1.3.6.1.4.1.38783.1.0\tData: " + QString::number(i));
    }
    const QScrollBar* scroll = window_->TrapTAB->TrapMO->verticalScrollBar();
    QTRY_COMPARE(scroll->value(), scroll->maximum());
  }

  void stopEnablesStartAndStartListensAgain() {
    QTest::mouseClick(window_->TrapTAB->trapstop, Qt::LeftButton);
    QTRY_VERIFY(Stopped());
    QTest::mouseClick(window_->TrapTAB->trapstop, Qt::LeftButton);  // nothing runs: nothing happens
    QVERIFY(Stopped());

    QTest::mouseClick(window_->TrapTAB->trapstart, Qt::LeftButton);
    QTRY_VERIFY(Running());
    QTRY_COMPARE(window_->HSB->currentMessage(), ListeningLine());
    const int from = Send(kV2cTrap);
    // The whole log is compared, so this also shows that without debug mode the listening line
    // stays out of it.
    QTRY_COMPARE(Unstamped(), V2cBlock(from));
  }

  void portHeldByAnotherSocketGivesTheFailureLineAndStartComesBack() {
    QTest::mouseClick(window_->TrapTAB->trapstop, Qt::LeftButton);
    QTRY_VERIFY(Stopped());
    // Bound only after the receiver has stopped, as the port would still be taken before; it holds
    // the port until the test ends.
    net::UdpSocket occupant;
    QVERIFY(occupant.Bind("127.0.0.1", std::to_string(port_)));
    QTest::mouseClick(window_->TrapTAB->trapstart, Qt::LeftButton);
    // 98 is Linux's number for EADDRINUSE.
    const QString failure = "SNMP Trap failed with error code: 98 : Address already in use";
    QTRY_COMPARE(window_->HSB->currentMessage(), failure);
    QTRY_VERIFY(Stopped());
    const QStringList log = Lines(window_->LogTAB->LogMemo);
    // Log lines have a tab before their text, so this counts whole messages and requires the
    // failure to be logged exactly once.
    QCOMPARE(std::count_if(log.begin(), log.end(),
                           [&](const QString& line) { return line.endsWith("\t" + failure); }),
             1);
    QCOMPARE(window_->StrankyT->currentWidget(), window_->TrapTAB);  // no permission hint
  }

  void debugStartReplacesTheTrapLogWithTheListeningLine() {
    // Puts a block in the log first, so that there is something for the debug start to replace.
    QVERIFY(Send(kV2cTrap) != 0);
    QTRY_COMPARE(Unstamped().size(), 6);
    QTest::mouseClick(window_->TrapTAB->trapstop, Qt::LeftButton);
    QTRY_VERIFY(Stopped());
    window_->DebugMN->trigger();
    QVERIFY(DebugLog);
    QTest::mouseClick(window_->TrapTAB->trapstart, Qt::LeftButton);
    // Compared with stamps left in: the listening line must stand alone and unstamped.
    QTRY_COMPARE(Lines(window_->TrapTAB->TrapMO), QStringList{ListeningLine()});
  }
};

QTEST_MAIN(TrapPageTest)
#include "trap_page_test.moc"
