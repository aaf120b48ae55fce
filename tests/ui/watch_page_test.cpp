// The Watch page as a user meets it: rows added from the Modbus, SNMP and HTTP server pages
// polling real peers on loopback, the trend, renaming, pausing and removing rows, and CSV
// recording with its failures.
#include "hlavna/watch/watch_page.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "../peers/libmodbus_many_server.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/row_numbers.h"
#include "hlavna/watch/trend_view.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"
#include "komumikacna/watch/sample.h"
#include "loopback_snmp_agent.h"
#include "net/local_addresses.h"
#include "shown_lines.h"
#include "snmp/snmp_message.h"

using namespace komumikacna;
using namespace komumikacna::watch;

namespace {

// An agent that answers every Get with INTEGER `value`, or stays silent.
std::unique_ptr<testing_support::LoopbackSnmpAgent> Agent(std::optional<int> value) {
  return std::make_unique<testing_support::LoopbackSnmpAgent>(
      [value](const std::string& request) -> std::optional<std::string> {
        snmp::SnmpMessage query;
        if (!value || !query.Decode(request)) return std::nullopt;
        snmp::SnmpMessage reply;
        reply.Version = query.Version;
        reply.Community = query.Community;
        reply.PDUType = snmp::kPduResponse;
        reply.ID = query.ID;
        reply.AddVarbind(query.VarbindAt(0)->OID, std::to_string(*value), snmp::kTypeInteger);
        return reply.Encode();
      });
}

std::string Push(const std::string& id, double temperature, int counter) {
  std::ostringstream body;
  body << "<?xml version=\"1.0\"?>\r\n<root>\r\n<ID>" << id << "</ID>\r\n<Temperature>"
       << temperature << "</Temperature>\r\n<Counter>" << counter << "</Counter>\r\n</root>\r\n";
  return body.str();
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

class WatchPageTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  WatchPage* Watch() const { return window_->WatchTAB; }
  WatchModel* Model() const { return Watch()->model(); }
  QString Cell(int row, int column) const {
    return Model()->data(Model()->index(row, column), Qt::DisplayRole).toString();
  }
  void SelectAll() { Watch()->WatchTV->selectAll(); }
  // A batch of samples handled as the poller's is when it reaches the window's thread.
  void Deliver(const std::vector<Sample>& samples) {
    AddBatch(Model()->table(), samples);
  }
  void DeliverPush(const std::string& body) {
    window_->HandleNotify(NotifyCode::PushLastData, body, {});
  }
  // Chooses the menu entry of a push button that starts with `element`.
  static void Choose(QPushButton* button, const QString& element) {
    QMenu* menu = button->menu();
    QVERIFY(menu != nullptr);
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
      if (action->text().startsWith(element)) {
        action->trigger();
        return;
      }
    }
    QFAIL(qPrintable("no menu entry " + element));
  }
  // The colour of the trend's line crossing column `x` of `shown` (`want` only, when given);
  // invalid when none does. The lines are the picture's only saturated colours.
  QColor LineColourAt(const QImage& shown, double x, QColor want = {}) const {
    const QRectF plot = Watch()->TrendV->PlotRect();
    const double scale = shown.devicePixelRatio();
    for (int y = int(plot.top() * scale) + 1; y < int(plot.bottom() * scale); ++y) {
      const QColor pixel = shown.pixelColor(int(x * scale), y);
      const bool line = want.isValid() ? pixel == want : pixel.hsvSaturation() > 100;
      if (line) return pixel;
    }
    return {};
  }
  std::uint32_t AddPushRow(const std::string& device, const std::string& element) {
    WatchRequest request;
    request.kind = SourceKind::Push;
    request.host = device;
    request.element = element;
    Watch()->AddWatch(request);
    return Model()->At(Model()->Count() - 1).id;
  }

 private slots:
  void init() {
    QLocale::setDefault(QLocale::c());  // numbers as this test writes them
    ResetSettings();
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({"192.168.1.10"}); });
    window_ = std::make_unique<TKOVRAF>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }
  void cleanup() {
    window_.reset();
    net::SetInterfaceLister({});
  }

  void pageControlsAreNamedAndFollowLog() {
    const int log = window_->StrankyT->indexOf(window_->LogTAB);
    QCOMPARE(window_->StrankyT->indexOf(Watch()), log + 1);
    QCOMPARE(window_->StrankyT->tabText(log + 1), QStringLiteral("Watch"));
    QCOMPARE(Watch()->WatchTV->accessibleName(), QStringLiteral("Watched values"));
    QCOMPARE(Watch()->TrendV->accessibleName(), QStringLiteral("Trend"));
    // Each property's control has its caption above it, its buddy and its accessible name.
    const std::pair<QWidget*, const char*> captioned[] = {
        {Watch()->intervalSPE, "Poll &interval"}, {Watch()->scaleSPE, "Sca&le"},
        {Watch()->offsetSPE, "Offs&et"},          {Watch()->orderCB, "&Word order"},
        {Watch()->spanCB, "Tren&d span"}};
    for (const auto& [control, caption] : captioned) {
      const auto* label = Watch()->findChild<QLabel*>(control->objectName() + "Label");
      QVERIFY2(label != nullptr && !label->isHidden(), caption);
      QCOMPARE(label->text(), QString(caption));
      QCOMPARE(label->buddy(), control);
      QCOMPARE(control->accessibleName(), QString(caption).remove('&'));
    }
    QCOMPARE(Watch()->intervalSPE->minimum(), 100);
    QCOMPARE(Watch()->intervalSPE->maximum(), 3'600'000);
    QCOMPARE(Watch()->intervalSPE->value(), 1000);
    QStringList headers;
    for (int column = 0; column < Model()->columnCount(); ++column) {
      headers << Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QCOMPARE(headers, QStringList({"Name", "Device", "Source", "Value", "Min", "Max", "Samples",
                                   "Errors", "Updated"}));
    for (QWidget* page : {static_cast<QWidget*>(window_->ModbusTAB),
                          static_cast<QWidget*>(window_->SnmpTAB),
                          static_cast<QWidget*>(window_->HttpTAB)}) {
      QStringList names;
      for (auto* button : page->findChildren<QPushButton*>()) names << button->accessibleName();
      QVERIFY2(names.contains("Add to Watch") && names.contains("Watch on All Devices"),
               qPrintable(page->objectName()));
    }
  }

  // Modbus and SNMP rows poll real peers; their values are the peers'; the trend draws both.
  void modbusAndSnmpRowsShowThePeersValues() {
    const auto bits = std::bit_cast<std::uint32_t>(21.5f);
    testing_support::LibmodbusManyServer modbus(
        100, {static_cast<std::uint16_t>(bits & 0xFFFF), static_cast<std::uint16_t>(bits >> 16)});
    const auto agent = Agent(214);
    Watch()->intervalSPE->setValue(100);

    ModbusPage* page = window_->ModbusTAB;
    page->adre->setText("127.0.0.1");
    page->prte->setValue(modbus.Port());
    page->funcSPE->setValue(3);
    page->regSPE->setValue(100);
    page->dataSPE->setValue(2);
    page->ModFmCB->setCurrentIndex(2);  // float 32
    QTest::mouseClick(page->addWatchB, Qt::LeftButton);
    SnmpPage* snmp = window_->SnmpTAB;
    snmp->snmpaddrLE->setText("127.0.0.1");
    snmp->smnpporte->setValue(std::stoi(agent->Port()));
    snmp->OIDprefixLE->setText("1.3.6.1.4.1.38783.");
    snmp->OIDidLE->setText("3.1.0");
    QTest::mouseClick(snmp->addWatchB, Qt::LeftButton);
    QCOMPARE(Model()->rowCount(), 2);
    QCOMPARE(Cell(0, kWatchSource), QStringLiteral("Modbus 3:100 float32 ABCD"));
    QCOMPARE(Cell(1, kWatchSource), QStringLiteral("SNMP 1.3.6.1.4.1.38783.3.1.0"));
    QCOMPARE(Cell(1, kWatchDevice), QStringLiteral("127.0.0.1:") + QString::fromStdString(agent->Port()));

    // The registers hold the float with its words swapped: CDAB reads it.
    Watch()->WatchTV->selectRow(0);
    Watch()->orderCB->setCurrentIndex(1);
    Watch()->scaleSPE->setValue(10);
    QTest::mouseClick(Watch()->applyB, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Cell(0, kWatchValue), QStringLiteral("215"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Cell(1, kWatchValue), QStringLiteral("214"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Cell(0, kWatchSamples).toInt() >= 5 && Cell(1, kWatchSamples).toInt() >= 5, 5000);
    QCOMPARE(Cell(1, kWatchErrors), QStringLiteral("0"));
    QCOMPARE(Cell(1, kWatchMin), QStringLiteral("214"));

    // Another interval for the SNMP row: its history is kept and its polls go on.
    Watch()->WatchTV->selectRow(1);
    QCOMPARE(Watch()->intervalSPE->value(), 100);  // the row's own, shown on selecting it
    Watch()->intervalSPE->setValue(250);
    const std::size_t held = Model()->At(1).history->Size();
    const std::int64_t first = Model()->At(1).history->TimeAt(0);
    const int samples = Cell(1, kWatchSamples).toInt();
    QTest::mouseClick(Watch()->applyB, Qt::LeftButton);
    QCOMPARE(Model()->At(1).interval_ms, 250);
    QCOMPARE(Model()->At(0).interval_ms, 100);
    QVERIFY(Model()->At(1).history->Size() >= held);
    QCOMPARE(Model()->At(1).history->TimeAt(0), first);
    QTRY_VERIFY_WITH_TIMEOUT(Cell(1, kWatchSamples).toInt() >= samples + 2, 5000);

    window_->StrankyT->setCurrentWidget(Watch());
    QTRY_VERIFY(Watch()->TrendV->width() > 200);  // laid out beside the table
    SelectAll();
    Watch()->TrendV->RedrawNow(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(Watch()->TrendV->RowsDrawn(), 2);
    QCOMPARE(Watch()->TrendV->LinesDrawn(), 2);
    QVERIFY(Watch()->TrendV->PointsDrawn() >= 10);
  }

  // A silent agent: errors that say why, no value, and the trend draws nothing for it.
  void aSilentPeerIsAGapWithItsReason() {
    const auto agent = Agent(std::nullopt);
    Watch()->intervalSPE->setValue(100);
    WatchRequest request;
    request.kind = SourceKind::Snmp;
    request.host = "127.0.0.1";
    request.port = static_cast<std::uint16_t>(std::stoi(agent->Port()));
    request.oid = "1.3.6.1.2.1.1.3.0";
    Watch()->AddWatch(request);
    QTRY_VERIFY_WITH_TIMEOUT(Cell(0, kWatchErrors).toInt() >= 1, 5000);
    QCOMPARE(Cell(0, kWatchValue), QString());
    const QString tip = Model()->data(Model()->index(0, 0), Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains("Last error: timeout: no reply within 1000 ms"), qPrintable(tip));
    QVERIFY2(tip.contains(QRegularExpression("skipped turns: [1-9]")), qPrintable(tip));
    SelectAll();
    Watch()->TrendV->RedrawNow(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(Watch()->TrendV->LinesDrawn(), 0);
  }

  // A batch still posted by the poller of a window that has gone is no sample of the next
  // window's rows.
  void aGoneWindowsSamplesMatchNoRowOfTheNext() {
    const std::uint32_t gone = AddPushRow("dev", "Temperature");
    window_ = std::make_unique<TKOVRAF>();
    const std::uint32_t row = AddPushRow("dev", "Temperature");
    QVERIFY(row != gone);
    Deliver({{gone, SampleStatus::Value, QDateTime::currentMSecsSinceEpoch(), 0, 99, ""}});
    QCOMPARE(Cell(0, kWatchSamples), QStringLiteral("0"));
  }

  // Values, a failed poll, values: two segments with a gap between, never a zero.
  void aFailedPollSplitsTheTrend() {
    const std::uint32_t id = AddPushRow("dev", "Temperature");
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    Deliver({{id, SampleStatus::Value, now - 5000, 0, 20, ""},
             {id, SampleStatus::Value, now - 4000, 0, 21, ""},
             {id, SampleStatus::Failed, now - 3000, 0, 0, "timeout"},
             {id, SampleStatus::Value, now - 2000, 0, 22, ""},
             {id, SampleStatus::Value, now - 1000, 0, 23, ""}});
    window_->StrankyT->setCurrentWidget(Watch());
    Watch()->WatchTV->selectRow(0);
    TrendView* trend = Watch()->TrendV;
    trend->RedrawNow(now);
    QCOMPARE(trend->LinesDrawn(), 2);
    QCOMPARE(trend->PointsDrawn(), std::size_t{4});
    // Drawn as shown: the row's colour where it has values, none across the gap.
    const QImage shown = trend->grab().toImage();
    const QColor colour = LineColourAt(shown, trend->PositionOf(now - 4500, 0).x());
    QVERIFY(colour.isValid());
    QVERIFY(!LineColourAt(shown, trend->PositionOf(now - 2500, 0).x(), colour).isValid());
    QVERIFY(LineColourAt(shown, trend->PositionOf(now - 1500, 0).x(), colour).isValid());

    // The pointer over the plot at a sample's time shows the value there; over the gap, none.
    const auto move_to = [trend](std::int64_t time) {
      const QPointF at = trend->PositionOf(time, 21.5);
      QMouseEvent move(QEvent::MouseMove, at, trend->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(trend, &move);
    };
    move_to(now - 3500);
    QVERIFY2(trend->PointerText().endsWith("\nTemperature: 21"), qPrintable(trend->PointerText()));
    move_to(now - 2500);
    QVERIFY2(trend->PointerText().endsWith("\nTemperature: (no value)"), qPrintable(trend->PointerText()));

    // The wheel and the keys zoom into the span and out again.
    const std::int64_t span = trend->VisibleMs();
    const auto wheel = [trend](int delta) {
      QWheelEvent event(QPointF(50, 50), trend->mapToGlobal(QPointF(50, 50)), QPoint(),
                        QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(trend, &event);
    };
    wheel(120);
    QVERIFY(trend->VisibleMs() < span);
    wheel(-120);
    QCOMPARE(trend->VisibleMs(), span);
    trend->setFocus();
    QTest::keyClick(trend, Qt::Key_Plus);
    QTest::keyClick(trend, Qt::Key_Plus);
    QVERIFY(trend->VisibleMs() < span);
    QTest::keyClick(trend, Qt::Key_Minus);
    QVERIFY(trend->VisibleMs() < span);
    QTest::keyClick(trend, Qt::Key_0);
    QCOMPARE(trend->VisibleMs(), span);
    QCOMPARE(Cell(0, kWatchMin), QStringLiteral("20"));  // the failure is no zero
    QCOMPARE(Cell(0, kWatchErrors), QStringLiteral("1"));
    QCOMPARE(Cell(0, kWatchSamples), QStringLiteral("5"));
  }

  // Pushed values: "Add to Watch" offers the last push's numbers; later pushes of that device
  // update the row; "Watch on All Devices" follows every device that pushes the value.
  void pushedValuesAreFollowedPerDevice() {
    DeliverPush(Push("02:6B:76:00:00:01", 21.4, 65531));
    // Each value of the menu says whose push it came from.
    QMenu* menu = window_->HttpTAB->addWatchB->menu();
    emit menu->aboutToShow();
    QCOMPARE(menu->actions().value(0)->text(),
             QStringLiteral("Temperature  (21.4 from 02:6B:76:00:00:01)"));
    Choose(window_->HttpTAB->addWatchB, "Temperature");
    QCOMPARE(Model()->rowCount(), 1);
    QCOMPARE(Cell(0, kWatchDevice), QStringLiteral("02:6B:76:00:00:01"));
    QCOMPARE(Cell(0, kWatchSource), QStringLiteral("Push Temperature"));
    DeliverPush(Push("02:6B:76:00:00:02", 30, 1));  // another device: not this row
    DeliverPush(Push("02:6B:76:00:00:01", 22.5, 65532));
    QCOMPARE(Cell(0, kWatchValue), QStringLiteral("22.5"));
    QCOMPARE(Cell(0, kWatchSamples), QStringLiteral("1"));

    Choose(window_->HttpTAB->watchAllB, "Counter");
    DeliverPush(Push("02:6B:76:00:00:02", 30, 7));
    DeliverPush(Push("02:6B:76:00:00:03", 30, 9));
    QCOMPARE(Model()->rowCount(), 4);
    QCOMPARE(Cell(1, kWatchDevice), QStringLiteral("02:6B:76:00:00:01"));
    QCOMPARE(Cell(2, kWatchDevice), QStringLiteral("02:6B:76:00:00:02"));
    QCOMPARE(Cell(2, kWatchValue), QStringLiteral("7"));
    QCOMPARE(Cell(3, kWatchValue), QStringLiteral("9"));
  }

  void rowsAreRenamedPausedAndRemovedWithDelete() {
    for (const char* device : {"a", "b", "c"}) AddPushRow(device, "Temperature");
    QVERIFY(Model()->setData(Model()->index(1, kWatchName), "Boiler", Qt::EditRole));
    QCOMPARE(Cell(1, kWatchName), QStringLiteral("Boiler"));
    Watch()->WatchTV->selectRow(1);
    QTest::mouseClick(Watch()->pauseB, Qt::LeftButton);
    QCOMPARE(Cell(1, kWatchName), QStringLiteral("Boiler (paused)"));
    const std::uint32_t id = Model()->At(1).id;
    Deliver({{id, SampleStatus::Value, 1000, 0, 5, ""}});
    QCOMPARE(Cell(1, kWatchSamples), QStringLiteral("0"));  // paused: nothing taken
    QTest::mouseClick(Watch()->resumeB, Qt::LeftButton);
    Deliver({{id, SampleStatus::Value, 2000, 0, 5, ""}});
    QCOMPARE(Cell(1, kWatchSamples), QStringLiteral("1"));

    Watch()->WatchTV->selectionModel()->select(
        Model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Watch()->WatchTV->setFocus();
    QTest::keyClick(Watch()->WatchTV, Qt::Key_Delete);
    QCOMPARE(Model()->rowCount(), 1);
    QCOMPARE(Cell(0, kWatchDevice), QStringLiteral("a"));

    // Rows apart from each other go together, the ones between them stay.
    for (const char* device : {"e", "f", "g"}) AddPushRow(device, "Temperature");
    Watch()->WatchTV->clearSelection();
    for (const int row : {1, 3}) {
      Watch()->WatchTV->selectionModel()->select(
          Model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QTest::keyClick(Watch()->WatchTV, Qt::Key_Delete);
    QCOMPARE(Model()->rowCount(), 2);
    QCOMPARE(Cell(0, kWatchDevice), QStringLiteral("a"));
    QCOMPARE(Cell(1, kWatchDevice), QStringLiteral("f"));
  }

  // Every sample a line, times ascending, quoted; a full disk is said and nothing is lost.
  void recordingWritesCsvAndSaysWhenItCannot() {
    const std::uint32_t id = AddPushRow("dev,1", "Temperature");
    Model()->setData(Model()->index(0, kWatchName), "Boiler \"top\"", Qt::EditRole);
    const std::string path = QDir::tempPath().toStdString() + "/watch_page_test.csv";
    std::remove(path.c_str());
    QVERIFY(Watch()->StartRecording(QString::fromStdString(path)));
    // While recording, the page and the status bar name the file and count what it took;
    // a second recording cannot be started.
    QVERIFY(!Watch()->recordB->isEnabled());
    QVERIFY(!Watch()->recordingLB->isHidden() && !Watch()->recordingSB->isHidden());
    QCOMPARE(Watch()->recordingLB->text(),
             QStringLiteral("Recording to watch_page_test.csv: 0 samples written"));
    Deliver({{id, SampleStatus::Value, 1765738323047, 0, 21.5, ""},
             {id, SampleStatus::Failed, 1765738324047, 0, 0, "timeout"},
             {id, SampleStatus::Skipped, 1765738325047, 0, 0, ""},
             {id, SampleStatus::Value, 1765738326047, 0, -3, ""}});
    QTRY_COMPARE_WITH_TIMEOUT(Watch()->recordingSB->text(),
                              QStringLiteral("Recording to watch_page_test.csv: 3 samples written"),
                              3000);
    QCOMPARE(Watch()->recordingSB->toolTip(), QString::fromStdString(path));
    Watch()->StopRecording();
    QVERIFY(Watch()->recordB->isEnabled());
    QVERIFY(Watch()->recordingLB->isHidden() && Watch()->recordingSB->isHidden());
    QCOMPARE(FileText(path),
             std::string("time,name,device,source,value\r\n"
                         "2025-12-14T18:52:03.047Z,\"Boiler \"\"top\"\"\",\"dev,1\",Push Temperature,21.5\r\n"
                         "2025-12-14T18:52:04.047Z,\"Boiler \"\"top\"\"\",\"dev,1\",Push Temperature,\r\n"
                         "2025-12-14T18:52:06.047Z,\"Boiler \"\"top\"\"\",\"dev,1\",Push Temperature,-3\r\n"));
    std::remove(path.c_str());

    QVERIFY(Watch()->StartRecording("/dev/full"));
    Deliver({{id, SampleStatus::Value, 1765738327047, 0, 1, ""}});
    QTRY_COMPARE_WITH_TIMEOUT(window_->HSB->currentMessage(),
                              QStringLiteral("Cannot write /dev/full: No space left on device"), 3000);
    QTRY_VERIFY(testing_support::ShownLines(*window_, window_->LogTAB->LogMemo)
                    .join('\n')
                    .contains("Watch: Cannot write /dev/full: No space left on device"));
    QCOMPARE(Cell(0, kWatchSamples), QStringLiteral("4"));  // the samples in memory are kept
    Watch()->StopRecording();

    QVERIFY(!Watch()->StartRecording("/nonexistent-dir/x.csv"));
    QCOMPARE(window_->HSB->currentMessage(),
             QStringLiteral("Cannot open /nonexistent-dir/x.csv: No such file or directory"));
  }

  void savesTheChartAsShown() {
    const std::uint32_t id = AddPushRow("dev", "Temperature");
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // An infinite reading (a float's bits can say so) leaves the value axis to the others.
    Deliver({{id, SampleStatus::Value, now - 2000, 0, 1, ""},
             {id, SampleStatus::Value, now - 1000, 0, 2, ""},
             {id, SampleStatus::Value, now - 500, 0, std::numeric_limits<double>::infinity(), ""}});
    window_->StrankyT->setCurrentWidget(Watch());
    Watch()->WatchTV->selectRow(0);
    const QRectF plot = Watch()->TrendV->PlotRect();
    QVERIFY(plot.contains(Watch()->TrendV->PositionOf(now - 2000, 1)));
    QVERIFY(plot.contains(Watch()->TrendV->PositionOf(now - 1000, 2)));
    const QString path = QDir::tempPath() + "/watch_page_test.png";
    QFile::remove(path);
    QVERIFY(Watch()->SavePng(path));
    QImage saved(path);
    QCOMPARE(saved.size(), Watch()->TrendV->size() * Watch()->TrendV->devicePixelRatio());
    QVERIFY(LineColourAt(saved, Watch()->TrendV->PositionOf(now - 1500, 0).x()).isValid());
    QFile::remove(path);
    QVERIFY(!Watch()->SavePng("/nonexistent-dir/x.png"));
  }

  // More rows selected than drawn: the first ones are drawn, and the view and its accessible
  // interface say how many of how many.
  void manyRowsSelectedAreCappedAndSaidSo() {
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const int rows = static_cast<int>(TrendView::kMostRows) + 2;
    for (int row = 0; row < rows; ++row) {
      const std::uint32_t id = AddPushRow("dev" + std::to_string(row), "Temperature");
      Deliver({{id, SampleStatus::Value, now - 2000, 0, double(row), ""},
               {id, SampleStatus::Value, now - 1000, 0, double(row) + 0.5, ""}});
    }
    window_->StrankyT->setCurrentWidget(Watch());
    TrendView* trend = Watch()->TrendV;
    SelectAll();
    trend->RedrawNow(now);
    QCOMPARE(trend->RowsDrawn(), int(TrendView::kMostRows));
    const QString capped = QStringLiteral("Showing %1 of %2 selected rows")
                               .arg(TrendView::kMostRows).arg(rows);
    QCOMPARE(trend->CappedText(), capped);
    QVERIFY(trend->accessibleDescription().endsWith(capped));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(trend);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::Chart);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Trend"));
    const QString told = accessible->text(QAccessible::Value);
    QVERIFY2(told.startsWith("Span 1 min; ") && told.contains("; Temperature: 1.5; ") &&
                 told.endsWith(capped),
             qPrintable(told));
    Watch()->WatchTV->selectRow(0);
    trend->RedrawNow(now);
    QCOMPARE(trend->RowsDrawn(), 1);
    QCOMPARE(trend->CappedText(), QString());
  }

  // Readings are kept raw: a new scale shows the whole history, the range and the trend in
  // the new units, the recording goes on in them, and the change is said once in the log. A
  // row's units follow its numbers where they are shown.
  void aNewScaleReexpressesTheHistory() {
    const std::uint32_t id = AddPushRow("dev", "Temperature");
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const std::string path = QDir::tempPath().toStdString() + "/watch_page_scale.csv";
    std::remove(path.c_str());
    QVERIFY(Watch()->StartRecording(QString::fromStdString(path)));
    Deliver({{id, SampleStatus::Value, now - 3000, 0, 248, ""},
             {id, SampleStatus::Value, now - 2000, 0, 249, ""}});
    window_->StrankyT->setCurrentWidget(Watch());
    Watch()->WatchTV->selectRow(0);
    Watch()->scaleSPE->setValue(0.1);
    QTest::mouseClick(Watch()->applyB, Qt::LeftButton);
    QCOMPARE(Cell(0, kWatchValue), QStringLiteral("24.9"));
    QCOMPARE(Cell(0, kWatchMin), QStringLiteral("24.8"));
    QCOMPARE(Cell(0, kWatchMax), QStringLiteral("24.9"));
    Deliver({{id, SampleStatus::Value, now - 1000, 0, 250, ""}});
    // The row's numbers share its decimals.
    QCOMPARE(Cell(0, kWatchValue), QStringLiteral("25.0"));
    QCOMPARE(Cell(0, kWatchMax), QStringLiteral("25.0"));

    TrendView* trend = Watch()->TrendV;
    trend->RedrawNow(now);
    const QRectF plot = trend->PlotRect();
    QVERIFY(plot.contains(trend->PositionOf(now - 3000, 24.8)));
    QVERIFY(plot.contains(trend->PositionOf(now - 1000, 25)));
    QVERIFY(!plot.contains(trend->PositionOf(now - 3000, 248)));
    QVERIFY(LineColourAt(trend->grab().toImage(), trend->PositionOf(now - 2500, 0).x()).isValid());
    const QPointF at = trend->PositionOf(now - 2500, 24.85);
    QMouseEvent move(QEvent::MouseMove, at, trend->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(trend, &move);
    QVERIFY2(trend->PointerText().endsWith("\nTemperature: 24.8"), qPrintable(trend->PointerText()));
    // A row with units shows them after its numbers; without, as before.
    QVERIFY(Model()->SetUnits(id, "°C"));
    QCOMPARE(Cell(0, kWatchValue), QStringLiteral("25.0 °C"));
    QCOMPARE(Cell(0, kWatchMin), QStringLiteral("24.8 °C"));
    QApplication::sendEvent(trend, &move);
    QVERIFY2(trend->PointerText().endsWith(QStringLiteral("\nTemperature: 24.8 °C")),
             qPrintable(trend->PointerText()));
    QVERIFY2(trend->Summary().endsWith(QStringLiteral("Temperature: 25 °C")),
             qPrintable(trend->Summary()));
    QVERIFY(Model()->SetUnits(id, ""));

    // A negative scale turns the range over.
    Watch()->scaleSPE->setValue(-1);
    QTest::mouseClick(Watch()->applyB, Qt::LeftButton);
    QCOMPARE(Cell(0, kWatchMin), QStringLiteral("-250"));
    QCOMPARE(Cell(0, kWatchMax), QStringLiteral("-248"));
    Watch()->StopRecording();
    const std::string recorded = FileText(path);
    QVERIFY2(recorded.find(",248\r\n") != std::string::npos &&
                 recorded.find(",25\r\n") != std::string::npos,
             recorded.c_str());
    std::remove(path.c_str());
    const QString log = testing_support::ShownLines(*window_, window_->LogTAB->LogMemo).join('\n');
    QCOMPARE(log.count("Watch: Temperature now shown as reading x 0.1 + 0"), 1);
    QCOMPARE(log.count("Watch: Temperature now shown as reading x -1 + 0"), 1);
  }

  // At the window's size, every column is in sight, no number is cut, and a text cut short is
  // whole in its tool tip. The word order is offered only to rows where it means something.
  void theTableIsReadableAtTheDefaultSize() {
    WatchRequest modbus;
    modbus.host = "127.0.0.1";
    modbus.port = 1;
    modbus.register_address = 1005;
    modbus.format = ValueFormat::Float32;
    WatchRequest snmp;
    snmp.kind = SourceKind::Snmp;
    snmp.host = "127.0.0.1";
    snmp.port = 1;
    snmp.oid = "1.3.6.1.4.1.38783.3.1.0";
    // Rows of the table alone, not polled: the values are the ones delivered here.
    Model()->Add(modbus, 1000);
    Model()->Add(snmp, 1000);
    const std::uint32_t pushed = AddPushRow("02:6B:76:00:00:03", "Counter");
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    Deliver({{Model()->At(0).id, SampleStatus::Value, now, 0, double(21.7f), ""},
             {Model()->At(1).id, SampleStatus::Value, now, 0, 4294967295, ""},
             {pushed, SampleStatus::Value, now, 0, -1234.25, ""}});
    window_->StrankyT->setCurrentWidget(Watch());
    QTableView* table = Watch()->WatchTV;
    QTRY_VERIFY(table->columnWidth(kWatchValue) >
                table->fontMetrics().horizontalAdvance(Cell(2, kWatchValue)) + 4);
    QCOMPARE(Cell(0, kWatchValue), QStringLiteral("21.7"));  // a float's own digits
    QCOMPARE(Cell(1, kWatchValue), QStringLiteral("4294967295"));
    QVERIFY2(table->horizontalHeader()->length() <= table->viewport()->width(),
             qPrintable(QString::number(table->horizontalHeader()->length())));
    // Each text fits where the style paints it: the cell's text rectangle, less the text
    // margin on both sides.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    for (int column = kWatchSource; column < kWatchColumnCount; ++column) {
      for (int row = 0; row < Model()->rowCount(); ++row) {
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.rect = table->visualRect(Model()->index(row, column));
        option.text = Cell(row, column);
        option.features |= QStyleOptionViewItem::HasDisplay;
        const QRect text = table->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, table);
        QVERIFY2(table->fontMetrics().horizontalAdvance(option.text) <= text.width() - 2 * margin,
                 qPrintable(option.text));
      }
    }
    for (const int column : {kWatchName, kWatchDevice, kWatchSource}) {
      const QModelIndex cell = Model()->index(1, column);
      QVERIFY(Model()->data(cell, Qt::ToolTipRole).toString().startsWith(cell.data().toString() + '\n'));
    }

    table->selectRow(0);
    QVERIFY(Watch()->orderCB->isEnabled());  // a float over two registers
    table->selectRow(1);
    QVERIFY(!Watch()->orderCB->isEnabled());
    table->selectRow(2);
    QVERIFY(!Watch()->orderCB->isEnabled());
  }

  void rowNumbersShareTheirDecimals_data() {
    QTest::addColumn<int>("significant");
    QTest::addColumn<QList<double>>("numbers");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("integers") << 15 << QList<double>{249, 250} << 249.0 << "249";
    QTest::newRow("aligned") << 15 << QList<double>{24.7, 24.75} << 24.7 << "24.70";
    QTest::newRow("float32 digits") << 7 << QList<double>{double(24.7f)} << double(24.7f) << "24.7";
    QTest::newRow("sum noise") << 15 << QList<double>{0.1 * 3} << 0.1 * 3 << "0.3";
    QTest::newRow("small") << 7 << QList<double>{4.173651e-05} << 4.173651e-05 << "0.00004173651";
    QTest::newRow("too large") << 15 << QList<double>{1e20, 2.5} << 1e20 << "1e+20";
    QTest::newRow("beside too large") << 15 << QList<double>{1e20, 2.5} << 2.5 << "2.5";
    QTest::newRow("too small") << 15 << QList<double>{1e-20} << 1e-20 << "1e-20";
    QTest::newRow("negative") << 15 << QList<double>{-1234567.25} << -1234567.25 << "-1234567.25";
  }
  void rowNumbersShareTheirDecimals() {
    QFETCH(int, significant);
    QFETCH(QList<double>, numbers);
    QFETCH(double, number);
    QFETCH(QString, text);
    std::vector<std::optional<double>> given(numbers.begin(), numbers.end());
    given.resize(3);
    QCOMPARE(RowNumbers(significant, {given[0], given[1], given[2]}).Text(number), text);
  }
};

QTEST_MAIN(WatchPageTest)
#include "watch_page_test.moc"
