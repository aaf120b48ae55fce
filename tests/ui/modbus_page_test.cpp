// The Modbus page as a user meets it: the hex/decimal twins and one send to a real server.
#include "hlavna/pages/modbus_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "../peers/libmodbus_server.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/modbus/modbus.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/local_addresses.h"
#include "shown_lines.h"

using namespace komumikacna;
using enum NotifyCode;

// Each slot drives a real TKOVRAF window from outside, by keys, clicks and wheel events, and reads
// back what its widgets show. Qt Test runs init before and cleanup after each slot, so no slot
// sees fields or settings that another one changed.
class ModbusPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  // Shows the page with `field` holding the keyboard focus.
  void Focus(QWidget* field) {
    field->setFocus();
    QTRY_COMPARE(window_->focusWidget(), field);
  }

  static void Wheel(QWidget* field, bool up) {
    // An angle delta of 120 is one notch of an ordinary wheel. The event goes straight to the
    // field through sendEvent, which returns only after it has been handled, so a caller can
    // compare values at once and the field needs no focus.
    QWheelEvent wheel(QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, up ? 120 : -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(field, &wheel);
  }

  // Records the status bar's texts from now on, leaving out those of the servers that start
  // with the window (they may arrive while a request runs).
  std::shared_ptr<QStringList> RecordPageStatus() {
    // The lambda holds its own reference to the list, because the connection lasts until cleanup
    // destroys the window, which is after the slot's local copy has gone.
    auto shown = std::make_shared<QStringList>();
    connect(window_->HSB, &QStatusBar::messageChanged, this, [shown](const QString& text) {
      if (!text.startsWith("HTTP ") && !text.startsWith("SNMP Trap ")) *shown << text;
    });
    return shown;
  }

  // The memo's lines with their "yyyymmdd-hhnnss.zzz" TAB stamps checked and removed.
  QStringList UnstampedLines(LogView* memo) {
    // The stamp has a fixed width: 8 digits, a dash, 6 digits, a dot, 3 digits and a tab make the
    // 20 characters removed below.
    static const QRegularExpression kStamp(QStringLiteral("^\\d{8}-\\d{6}\\.\\d{3}\\t"));
    QStringList lines = testing_support::ShownLines(*window_, memo);
    for (QString& line : lines) {
      // A line without a stamp replaces the whole result, so the caller's comparison fails and
      // prints the offending line.
      if (!kStamp.match(line).hasMatch()) return {"no stamp: " + line};
      line.remove(0, 20);
    }
    return lines;
  }

 private slots:
  void init() {
    ResetSettings();
    ResetModbus();
    // The fixed address list has to be in place before the window is built, so that what starts
    // with the window does not depend on the interfaces of the machine running the test.
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    // Keyboard focus works only in an active window and on a visible page. Without this wait and
    // the tab change below, Focus() would time out.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->StrankyT->setCurrentWidget(window_->ModbusTAB);
  }
  void cleanup() {
    // The window goes first, so the fixed address list stays in force for its whole life.
    window_.reset();
    net::SetInterfaceLister({});
  }

  void hexFieldsFollowTheStartValues() {
    // The start values are 3, 1000 and 8. The function is padded to two hex digits, the register
    // and the data to four: 1000 is 3E8 and shows as 03E8.
    QCOMPARE(window_->ModbusTAB->funcHexED->text(), QStringLiteral("03"));
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QStringLiteral("03E8"));
    QCOMPARE(window_->ModbusTAB->dataHexED->text(), QStringLiteral("0008"));
  }

  void typedHexSetsTheNumberAndStaysAsTyped() {
    Focus(window_->ModbusTAB->regHexED);
    // With the old text selected, the first key replaces it. The number then follows each key: 1,
    // then 1 * 16 + 15 = 31. The text is not padded to 001F while the user is typing in it.
    window_->ModbusTAB->regHexED->selectAll();
    QTest::keyClicks(window_->ModbusTAB->regHexED, "1F");
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 31);
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QStringLiteral("1F"));

    Focus(window_->ModbusTAB->funcHexED);
    window_->ModbusTAB->funcHexED->selectAll();
    // Hex 100 is 256, one above the function's limit, so the number stops at 255 while the text
    // keeps what was typed.
    QTest::keyClicks(window_->ModbusTAB->funcHexED, "100");
    QCOMPARE(window_->ModbusTAB->funcSPE->value(), 255);
    QCOMPARE(window_->ModbusTAB->funcHexED->text(), QStringLiteral("100"));

    // Lower-case digits count and stay lower-case.
    Focus(window_->ModbusTAB->dataHexED);
    window_->ModbusTAB->dataHexED->selectAll();
    QTest::keyClicks(window_->ModbusTAB->dataHexED, "ab");
    QCOMPARE(window_->ModbusTAB->dataSPE->value(), 0xAB);
    QCOMPARE(window_->ModbusTAB->dataHexED->text(), QStringLiteral("ab"));
  }

  void numberArrowsRewriteTheHexText() {
    window_->ModbusTAB->regSPE->setValue(30);
    Focus(window_->ModbusTAB->regSPE);
    // The focus is in the number here, so the hex field is free to be rewritten, with its padding:
    // 31 becomes 001F.
    QTest::keyClick(window_->ModbusTAB->regSPE, Qt::Key_Up);
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 31);
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QStringLiteral("001F"));
  }

  void keysOutsideHexDigitsAreDiscarded() {
    Focus(window_->ModbusTAB->regHexED);
    window_->ModbusTAB->regHexED->setText(QStringLiteral("12"));
    window_->ModbusTAB->regHexED->end(false);
    QTest::keyClick(window_->ModbusTAB->regHexED, 'G');
    QTest::keyClick(window_->ModbusTAB->regHexED, 'x');
    QTest::keyClick(window_->ModbusTAB->regHexED, ' ');
    QTest::keyClick(window_->ModbusTAB->regHexED, Qt::Key_Return);
    QTest::keyClick(window_->ModbusTAB->regHexED, Qt::Key_Enter);
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QStringLiteral("12"));
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 0x12);
    // Backspace passes the key filter, and the number follows the shorter text from 0x12 to 1.
    QTest::keyClick(window_->ModbusTAB->regHexED, Qt::Key_Backspace);
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QStringLiteral("1"));
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 1);
  }

  void hexTextThatIsNoNumberKeepsTheNumberAndSaysSo() {
    Focus(window_->ModbusTAB->regHexED);
    window_->ModbusTAB->regHexED->setText(QStringLiteral("7"));
    window_->ModbusTAB->regHexED->end(false);
    QTest::keyClick(window_->ModbusTAB->regHexED, Qt::Key_Backspace);  // the last digit goes
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QString());
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 7);
    QCOMPARE(window_->HSB->currentMessage(),
             QStringLiteral("Empty hex register; the register stays 7"));

    // This is a 1 with sixteen zeros, 2 to the power of 64 and so one more than 64 bits hold. Such
    // text is refused and the number stays, unlike 100 in the function field, which is readable
    // and only gets limited. setText also bypasses the key filter, as it sends no key events.
    window_->ModbusTAB->regHexED->setText(QStringLiteral("10000000000000000"));  // as a paste would
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 7);
    QCOMPARE(window_->HSB->currentMessage(),
             QStringLiteral("Hex register \"10000000000000000\" is not a hexadecimal number of at "
                            "most 64 bits; the register stays 7"));

    window_->ModbusTAB->regHexED->setText(QStringLiteral("2A"));  // a number again: the report goes
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 42);
    QCOMPARE(window_->HSB->currentMessage(), QString());
  }

  void wheelWrapsAtBothEnds() {
    struct Case {
      int from;
      bool up;
      int to;
      const char* hex;
    };
    // A step that would land on the end it is heading for jumps to the opposite end instead: 254
    // up gives 0, not 255, and 1 down gives 255, not 0. The last case is an ordinary step in the
    // middle.
    const Case cases[] = {
        {1, false, 255, "FF"}, {254, true, 0, "00"}, {255, true, 0, "00"},
        {0, false, 255, "FF"}, {3, true, 4, "04"},
    };
    Focus(window_->ModbusTAB->regSPE);  // the hex field follows only while it has no focus
    for (const Case& c : cases) {
      window_->ModbusTAB->funcSPE->setValue(c.from);
      Wheel(window_->ModbusTAB->funcHexED, c.up);
      QCOMPARE(window_->ModbusTAB->funcSPE->value(), c.to);
      QCOMPARE(window_->ModbusTAB->funcHexED->text(), QString::fromLatin1(c.hex));
    }
    window_->ModbusTAB->regSPE->setValue(65534);
    Focus(window_->ModbusTAB->funcSPE);
    Wheel(window_->ModbusTAB->regHexED, true);
    QCOMPARE(window_->ModbusTAB->regSPE->value(), 0);
    QCOMPARE(window_->ModbusTAB->regHexED->text(), QStringLiteral("0000"));
  }

  void wheelOverTheFocusedHexFieldLeavesItsText() {
    Focus(window_->ModbusTAB->dataHexED);
    // The number moves from 8 to 9, but the focused text is left alone, as it is during typing.
    Wheel(window_->ModbusTAB->dataHexED, true);
    QCOMPARE(window_->ModbusTAB->dataSPE->value(), 9);
    QCOMPARE(window_->ModbusTAB->dataHexED->text(), QStringLiteral("0008"));
  }

  void sendShowsTheCommandAndTheDecodedReply() {
    // The eight registers from 1000 match the page's start values for register and count, so only
    // the address and port need setting.
    testing_support::LibmodbusServer server(1000, {17, 0, 65535, 4660, 1, 2, 3, 40000});
    window_->ModbusTAB->adre->setText(QStringLiteral("127.0.0.1"));
    window_->ModbusTAB->prte->setValue(server.Port());
    const auto status = RecordPageStatus();
    QTest::mouseClick(window_->ModbusTAB->ModBtn, Qt::LeftButton);
    QTRY_VERIFY(window_->ModbusTAB->ModBtn->isEnabled());

    // The transaction number is split into its high and low byte, so 0x0102 would read "01 02". It
    // is read after the exchange and must still be the number that was sent. In the command below,
    // 00 00 is the protocol, 00 06 the count of bytes that follow, then come the unit, the
    // function, register 03E8 and count 0008.
    const QString id = QString::asprintf("%02X %02X", unsigned{ModbusTransactionId} >> 8,
                                         unsigned{ModbusTransactionId} & 0xFFu);
    QCOMPARE(UnstampedLines(window_->ModbusTAB->ModMO),
             QStringList({"Modbus Command: [ " + id + " 00 00 00 06 01 03 03 E8 00 08 ]",
                          "{17 0 65535 4660 1 2 3 40000 }"}));
    QCOMPARE(*status,
             QStringList{
                 QStringLiteral(" Sending Modbus command to 127.0.0.1:%1 ...").arg(server.Port())});
    QVERIFY(window_->ModbusTAB->ModBtn->isEnabled());
    QCOMPARE(server.Requests().size(), std::size_t{1});

    // A second send in " hex" adds two lines more; the brackets go until the next send.
    window_->ModbusTAB->ModFmCB->setCurrentIndex(5);
    window_->ModbusTAB->ModBtnClick();
    QTRY_VERIFY(window_->ModbusTAB->ModBtn->isEnabled());
    // The memo is not cleared between sends, so the second reply is at index 3. Each register
    // takes two bytes, high byte first: 17 is 00 11, 4660 is 12 34 and 40000 is 9C 40.
    const QStringList lines = UnstampedLines(window_->ModbusTAB->ModMO);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[3], QStringLiteral("{00 11 00 00 FF FF 12 34 00 01 00 02 00 03 9C 40}"));
    QVERIFY(!HexDumpBrackets.load());
  }

  void refusedConnectionEndsInNoData() {
    // Borrowing the port of a server that lives only inside the block gives a number that was
    // usable on this machine a moment ago and has no listener now.
    int port = 0;
    {
      testing_support::LibmodbusServer server(1000, {0});
      port = server.Port();
    }  // closed: connections to the port are refused
    window_->ModbusTAB->adre->setText(QStringLiteral("127.0.0.1"));
    window_->ModbusTAB->prte->setValue(port);
    // While the exchange runs: the button is off and the progress text shows.
    const auto status = RecordPageStatus();
    window_->ModbusTAB->ModBtnClick();
    // No event loop runs between the click and these two checks, so the result of the exchange
    // cannot yet have switched the button back on.
    QVERIFY(!window_->ModbusTAB->ModBtn->isEnabled());
    QCOMPARE(window_->HSB->currentMessage(),
             QStringLiteral(" Sending Modbus command to 127.0.0.1:%1 ...").arg(port));
    QTRY_VERIFY(window_->ModbusTAB->ModBtn->isEnabled());
    QCOMPARE(UnstampedLines(window_->ModbusTAB->ModMO).value(1), QStringLiteral("{No Data}"));
    // The error text may arrive after the button comes back on, hence the retry. value(1) yields
    // an empty string while the entry is missing, where an index would be out of range. Error code
    // 111 is the Linux number for a refused connection.
    QTRY_COMPARE(status->value(1),
                 QStringLiteral("TCP connect failed with error code 111 : Connection refused"));
  }
};

QTEST_MAIN(ModbusPageTest)
#include "modbus_page_test.moc"
