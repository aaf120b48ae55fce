// The SNMP page as a user meets it: Get and Set against a small agent on loopback, the
// buttons while an exchange runs, and the OID fields' key filter.
#include "hlavna/pages/snmp_page.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "hlavna/window/tkovraf.h"
#include "komumikacna/net/local_addresses.h"
#include "komumikacna/settings.h"
#include "loopback_snmp_agent.h"
#include "shown_lines.h"
#include "snmp_test_bytes.h"

using namespace komumikacna;
using testing_support::LoopbackSnmpAgent;

namespace {

// Records every enabled/disabled change of the two buttons, with the number of requests the
// agent had received at that moment.
class ButtonLog : public QObject {
 public:
  ButtonLog(TKOVRAF* window, const LoopbackSnmpAgent* agent) : agent_(agent) {
    for (QPushButton* button : {window->SnmpTAB->snmpGetB, window->SnmpTAB->snmpSetB})
      button->installEventFilter(this);
  }
  QStringList entries;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) {
      const auto* button = static_cast<QPushButton*>(watched);
      entries << QStringLiteral("%1 %2 after %3")
                     .arg(button->objectName(), button->isEnabled() ? "on" : "off")
                     .arg(agent_->Requests().size());
    }
    return false;
  }

 private:
  const LoopbackSnmpAgent* agent_;
};

// Echoes the request's varbinds in a GetResponse, with the given value element.
std::string Reply(const std::string& oid, const std::string& value_element) {
  return snmp_test::CommunityMessage(1, "quorin", 0xA2, 1,
                                     snmp_test::VarbindElement(oid, value_element));
}

}  // namespace

class SnmpPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  QStringList MemoLines() {
    return testing_support::ShownLines(*window_, window_->SnmpTAB->snmpMO);
  }

  void Target(const LoopbackSnmpAgent& agent) {
    window_->SnmpTAB->snmpaddrLE->setText(QStringLiteral("127.0.0.1"));
    window_->SnmpTAB->smnpporte->setValue(std::stoi(agent.Port()));
  }

 private slots:
  void init() {
    ResetSettings();
    SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->StrankyT->setCurrentWidget(window_->SnmpTAB);
  }
  void cleanup() {
    window_.reset();
    SetInterfaceLister({});
  }

  void getWithTheStartValuesReportsTheValue() {
    LoopbackSnmpAgent agent([](const std::string&) {
      return Reply("1.3.6.1.4.1.38783.5.1.1.0", snmp_test::Octets("21.5 C"));
    });
    Target(agent);
    ButtonLog log(window_.get(), &agent);
    QTest::mouseClick(window_->SnmpTAB->snmpGetB, Qt::LeftButton);
    QTRY_VERIFY(window_->SnmpTAB->snmpGetB->isEnabled());

    const QStringList lines = MemoLines();
    QCOMPARE(lines.size(), 4);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}\\.\\d{3}$")).match(lines[0]).hasMatch(),
        qPrintable(lines[0]));
    QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("SNMP Get:\t1.3.6.1.4.1.38783.5.1.1.0\t"
                                                       "From: 127.0.0.1:%1")
                                            .arg(QString::fromStdString(agent.Port())),
                                        QStringLiteral("Response MIB 0:\t21.5 C"), QString()}));
    QCOMPARE(log.entries, (QStringList{"snmpGetB off after 0", "snmpSetB off after 0",
                                       "snmpGetB on after 1", "snmpSetB on after 1"}));
    // The request carried the read community.
    QCOMPARE(agent.Requests().size(), 1u);
    QVERIFY(agent.Requests()[0].find("quorin") != std::string::npos);
  }

  void setSendsTheChosenTypeAndReportsTheReply() {
    LoopbackSnmpAgent agent(
        [](const std::string&) { return Reply("1.3.6.1.2.1.1.4.0", snmp_test::Octets("Lab 3")); });
    Target(agent);
    window_->SnmpTAB->OIDprefixLE->setText(QStringLiteral("1.3.6.1.2.1.1"));
    window_->SnmpTAB->OIDidLE->setText(QStringLiteral("4.0"));
    window_->SnmpTAB->snmpValueLE->setText(QStringLiteral("Lab 3"));
    window_->SnmpTAB->snmpvaluecb->setCurrentIndex(2);  // OCTSTR
    ButtonLog log(window_.get(), &agent);
    QTest::mouseClick(window_->SnmpTAB->snmpSetB, Qt::LeftButton);
    QTRY_VERIFY(window_->SnmpTAB->snmpSetB->isEnabled());

    QCOMPARE(MemoLines().mid(1),
             (QStringList{QStringLiteral("SNMP Set:\t1.3.6.1.2.1.1.4.0\tTo: 127.0.0.1:%1")
                              .arg(QString::fromStdString(agent.Port())),
                          QStringLiteral("SNMP Response:\tLab 3"),
                          QStringLiteral("Response MIB 0:\tLab 3"), QString()}));
    QCOMPARE(log.entries, (QStringList{"snmpSetB off after 0", "snmpGetB off after 0",
                                       "snmpSetB on after 1", "snmpGetB on after 1"}));
    QCOMPARE(agent.Requests().size(), 1u);
    QCOMPARE(agent.Requests()[0],
             snmp_test::CommunityMessage(
                 1, "tesmald", 0xA3, 1,
                 snmp_test::VarbindElement("1.3.6.1.2.1.1.4.0", snmp_test::Octets("Lab 3"))));
  }

  void oidFieldsTakeOnlyDigitsDotsAndBackspace() {
    for (QLineEdit* field : {window_->SnmpTAB->OIDprefixLE, window_->SnmpTAB->OIDidLE}) {
      field->setFocus();
      QTRY_COMPARE(window_->focusWidget(), field);
      field->selectAll();
      QTest::keyClicks(field, "1a. -2x");
      QCOMPARE(field->text(), QStringLiteral("1.2"));
      QTest::keyClick(field, Qt::Key_Backspace);
      QCOMPARE(field->text(), QStringLiteral("1."));
      QTest::keyClick(field, Qt::Key_Return);
      QTest::keyClick(field, Qt::Key_Left);
      QTest::keyClicks(field, "7");
      QCOMPARE(field->text(), QStringLiteral("17."));
    }
    QCOMPARE(window_->SnmpTAB->snmpMO->toPlainText(), QString());
  }
};

QTEST_MAIN(SnmpPageTest)
#include "snmp_page_test.moc"
