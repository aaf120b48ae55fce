// The window's manners as a careful user expects them: a busy button leaves the focus on its
// page (never in a text field, never selecting a text), Enter presses a focused button, Tab
// leaves the devices table, Ctrl+Tab and Ctrl+PgDn switch pages from anywhere, every
// drop-down shows its widest item whole, and a web page that cannot be opened is said without
// its login. Servers listen on free ports; no browser is started.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "hlavna/devices/device_table.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/pages/data_page.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/window/tkovraf.h"
#include "hlavna/window/web_page_opener.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/worker.h"
#include "net/local_addresses.h"
#include "net/socket.h"
#include "shown_lines.h"

using namespace komumikacna;
using enum NotifyCode;

namespace {

int FreePort(net::Socket&& probe) { return probe.Bind("127.0.0.1", "0") ? probe.LocalPort() : 0; }

QStringList g_messages;
void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_messages << message;
}

}  // namespace

class WindowMannersTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;

  bool ServersRunning() const {
    return !window_->TrapTAB->trapstart->isEnabled() && !window_->HttpTAB->httpstartB->isEnabled();
  }

  // Every text field's selected text: none should be selected by what the user did elsewhere.
  QString SelectedFieldText() const {
    QString selected;
    for (const QLineEdit* edit : window_->findChildren<QLineEdit*>())
      selected += edit->selectedText();
    for (const QPlainTextEdit* memo : window_->findChildren<QPlainTextEdit*>())
      selected += memo->textCursor().selectedText();
    return selected;
  }

  static Page* PageOf(QWidget* control) {
    for (QWidget* above = control->parentWidget(); above != nullptr; above = above->parentWidget())
      if (auto* page = qobject_cast<Page*>(above)) return page;
    return nullptr;
  }

 private slots:
  void init() {
    ResetSettings();
    net::SetInterfaceLister([] { return std::optional<std::vector<std::string>>({}); });
    const int trap_port = FreePort(net::UdpSocket());
    const int http_port = FreePort(net::TcpListener());
    QVERIFY(trap_port != 0 && http_port != 0);
    window_ = std::make_unique<TKOVRAF>();
    // Before the message loop runs, so that the starts at program start take these ports.
    window_->TrapTAB->trapporte->setValue(trap_port);
    window_->HttpTAB->httpporte->setValue(http_port);
    window_->AutoFwMN->setChecked(false);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QTRY_VERIFY(ServersRunning());
  }

  void cleanup() {
    SetUrlOpener({});
    QVERIFY(StopAllWorkers(std::chrono::seconds(3)));
    window_.reset();
    net::SetInterfaceLister({});
    ResetSettings();
  }

  // Each action that disables its own button while its work runs: the focus waits on the page
  // and comes back to the button when the work is done.
  void busyButtonsKeepTheFocusOnTheirPage() {
    DiscoveryPage* discovery = window_->DiscoveryTAB;
    DataPage* data = window_->XMLsTAB;
    TrapPage* trap = window_->TrapTAB;
    HttpServerPage* http = window_->HttpTAB;
    const auto press = [](QPushButton* button) { QTest::keyClick(button, Qt::Key_Space); };
    const auto notify = [this](NotifyCode code) { window_->HandleNotify(code, ""); };
    const auto keep_disabled = [](QPushButton* button) { SetEnabledKeepingFocus(button, false); };
    const auto keep_enabled = [](QPushButton* button) { SetEnabledKeepingFocus(button, true); };
    const struct {
      QPushButton* button;
      std::function<void()> stop_first;  // a running server is stopped before its Start
      std::function<void(QPushButton*)> start;
      std::function<void(QPushButton*)> finish;  // empty: the work ends by itself
    } cases[] = {
        {discovery->DiscoveryB, {}, press, {}},
        {data->Button1,
         {},
         [&](QPushButton*) { notify(HttpGetBusy); },
         [&](QPushButton*) { notify(HttpGetIdle); }},
        {data->Button2,
         {},
         [&](QPushButton*) { notify(HttpGetBusy); },
         [&](QPushButton*) { notify(HttpGetIdle); }},
        {trap->trapstart, [trap] { trap->trapstopClick(); }, press,
         [trap](QPushButton*) { trap->trapstopClick(); }},
        {http->httpstartB, [http] { http->HttpStopBClick(); }, press,
         [http](QPushButton*) { http->HttpStopBClick(); }},
        // Their sends switch their buttons with the same call.
        {window_->ModbusTAB->ModBtn, {}, keep_disabled, keep_enabled},
        {window_->SnmpTAB->snmpGetB, {}, keep_disabled, keep_enabled},
        {window_->SnmpTAB->snmpSetB, {}, keep_disabled, keep_enabled},
    };
    for (const auto& row : cases) {
      const QByteArray name = row.button->objectName().toLatin1();
      Page* page = PageOf(row.button);
      page->BringToFront();
      if (row.stop_first) row.stop_first();
      QTRY_VERIFY2(row.button->isEnabled(), name);
      row.button->setFocus(Qt::TabFocusReason);
      row.start(row.button);
      QTRY_VERIFY2(!row.button->isEnabled(), name);
      QVERIFY2(QApplication::focusWidget() == page, name);
      QVERIFY2(SelectedFieldText().isEmpty(), name);
      if (row.finish) row.finish(row.button);
      QTRY_VERIFY2(row.button->isEnabled(), name);
      QVERIFY2(QApplication::focusWidget() == row.button, name);
      QVERIFY2(SelectedFieldText().isEmpty(), name);
    }
  }

  // A run may end while the user works in another window: the focus the window gives back
  // when it is active again is still the page's, then the button's.
  void busyButtonKeepsTheFocusWhileTheWindowIsInactive() {
    QPushButton* button = window_->DiscoveryTAB->DiscoveryB;
    button->setFocus();
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    window_->DiscoveryTAB->DiscoveryBClick();
    QVERIFY(!button->isEnabled());
    QCOMPARE(window_->focusWidget(), window_->DiscoveryTAB);
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(window_->focusWidget(), button);
    elsewhere.hide();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QCOMPARE(QApplication::focusWidget(), button);
    QVERIFY(SelectedFieldText().isEmpty());
  }

  void enterPressesTheFocusedButton() {
    const struct {
      QPushButton* button;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int clicks;
    } cases[] = {
        {window_->TrapTAB->trapstop, Qt::Key_Return, Qt::NoModifier, 1},
        {window_->HttpTAB->HttpStopB, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {window_->DiscoveryTAB->DiscoveryB, Qt::Key_Return, Qt::NoModifier, 1},
        {window_->HttpTAB->HttpStopB, Qt::Key_Space, Qt::NoModifier, 1},  // as before
        {window_->TrapTAB->trapstop, Qt::Key_Return, Qt::ControlModifier, 0},
    };
    for (const auto& row : cases) {
      PageOf(row.button)->BringToFront();
      QTRY_VERIFY(row.button->isEnabled());
      row.button->setFocus();
      QSignalSpy clicked(row.button, &QAbstractButton::clicked);
      QTest::keyClick(row.button, row.key, row.modifiers);
      QVERIFY2(clicked.count() == row.clicks, row.button->objectName().toLatin1());
    }
  }

  void tabLeavesTheDevicesTableAndArrowsMoveInIt() {
    for (int device = 1; device <= 5; ++device) {
      window_->HandleNotify(DeviceHostname, "host" + std::to_string(device));
      window_->HandleNotify(DeviceSerial, "00:11:22:33:44:0" + std::to_string(device));
      window_->HandleNotify(DeviceAddress, "http://127.0.0." + std::to_string(device));
    }
    QTableView* table = window_->DiscoveryTAB->NajdeneSG;
    // Device n is row n - 1 of the model.
    const auto device = [table] { return table->currentIndex().row() + 1; };
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 1));
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->currentIndex().column(), 2);
    QCOMPARE(device(), 2);
    QTest::keyClick(table, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window_->DiscoveryTAB->DiscoveryB);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != table);
    QCOMPARE(device(), 2);
  }

  void ctrlTabAndCtrlPageKeysSwitchPagesFromAnywhere() {
    const QString request = window_->XMLsTAB->httpcmdMO->toPlainText();
    const int pages = window_->StrankyT->count();
    const struct {
      QWidget* focus;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int step;
    } cases[] = {
        {window_->DiscoveryTAB->NajdeneSG, Qt::Key_Tab, Qt::ControlModifier, 1},
        {window_->XMLsTAB->httpcmdMO, Qt::Key_Tab, Qt::ControlModifier, 1},
        {window_->XMLsTAB->httpcmdMO, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
        {window_->XMLsTAB->deviceaddrportLE, Qt::Key_PageDown, Qt::ControlModifier, 1},
        {window_->ModbusTAB->ModFmCB, Qt::Key_PageUp, Qt::ControlModifier, -1},
        {window_->LogTAB->LogMemo, Qt::Key_Tab, Qt::ControlModifier, 1},  // back to the first
        {window_->DiscoveryTAB->usernameLE, Qt::Key_PageUp, Qt::ControlModifier, -1},
    };
    for (const auto& row : cases) {
      const QByteArray name = row.focus->objectName().toLatin1();
      PageOf(row.focus)->BringToFront();
      row.focus->setFocus();
      const int from = window_->StrankyT->currentIndex();
      QTest::keyClick(row.focus, row.key, row.modifiers);
      QVERIFY2(window_->StrankyT->currentIndex() == (from + row.step + pages) % pages, name);
      QVERIFY2(SelectedFieldText().isEmpty(), name);
    }
    QCOMPARE(window_->XMLsTAB->httpcmdMO->toPlainText(), request);  // no tab typed into it
  }

  void dropDownListsShowTheirWidestItemWhole() {
    const QList<QComboBox*> lists = window_->findChildren<QComboBox*>();
    QVERIFY(lists.size() >= 2);
    for (QComboBox* list : lists) {
      PageOf(list)->BringToFront();
      list->showPopup();
      QAbstractItemView* popup = list->view();
      QTRY_VERIFY(popup->isVisible());
      // Each item as the popup lays it out, and at least its characters side by side.
      const QFontMetrics metrics(popup->font());
      int widest = 0;
      for (int row = 0; row < list->count(); ++row) {
        const int laid_out = popup->sizeHintForIndex(list->model()->index(row, 0)).width();
        const int characters = metrics.horizontalAdvance(list->itemText(row).replace('\t', ' '));
        QVERIFY2(laid_out >= characters, qPrintable(list->itemText(row)));
        widest = std::max(widest, laid_out);
      }
      QVERIFY2(popup->viewport()->width() >= widest, list->objectName().toLatin1());
      list->hidePopup();
    }
  }

  // Every side of every memo, log and table frame is drawn at fractional scale factors, where
  // rounding used to lose whole sides.
  void framesStayWholeWhenScaled() {
    window_->resize(window_->width() + 37, window_->height() + 23);  // odd sizes, odd edges
    const QColor background = window_->palette().color(QPalette::Window);
    for (const qreal scale : {1.0, 1.25, 1.5, 2.0}) {
      for (int index = 0; index < window_->StrankyT->count(); ++index) {
        window_->StrankyT->setCurrentIndex(index);
        QImage image((QSizeF(window_->size()) * scale).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::magenta);
        window_->render(&image);
        for (QAbstractScrollArea* area : window_->findChildren<QAbstractScrollArea*>()) {
          if (!area->isVisible() || area->objectName().isEmpty()) continue;
          const QRectF box = QRectF(QRect(area->mapTo(window_.get(), QPoint()), area->size()));
          const QRectF device(box.topLeft() * scale, box.size() * scale);
          // One line through the middle of each side: some pixel of the side's width is the
          // frame's, neither the area's base nor the page behind it.
          const auto side_drawn = [&](QPoint from, QPoint step) {
            for (int pixel = 0; pixel < std::ceil(scale) + 1; ++pixel) {
              const QColor colour = image.pixelColor(from + pixel * step);
              if (colour != background && colour != area->palette().color(QPalette::Base) &&
                  colour.lightness() < background.lightness())
                return true;
            }
            return false;
          };
          const int middle_x = static_cast<int>(device.center().x());
          const int middle_y = static_cast<int>(device.center().y());
          const int left = static_cast<int>(std::floor(device.left()));
          const int top = static_cast<int>(std::floor(device.top()));
          const int right = static_cast<int>(std::ceil(device.right())) - 1;
          const int bottom = static_cast<int>(std::ceil(device.bottom())) - 1;
          const QByteArray where =
              area->objectName().toLatin1() + " at " + QByteArray::number(scale);
          QVERIFY2(side_drawn({left, middle_y}, {1, 0}), where + " left");
          QVERIFY2(side_drawn({middle_x, top}, {0, 1}), where + " top");
          QVERIFY2(side_drawn({right, middle_y}, {-1, 0}), where + " right");
          QVERIFY2(side_drawn({middle_x, bottom}, {0, -1}), where + " bottom");
        }
      }
    }
  }

  // The address is named without the login the browser was to be given.
  void webPagesThatCannotBeOpenedAreSaid() {
    window_->DiscoveryTAB->usernameLE->setText("admin");
    window_->DiscoveryTAB->passLE->setText("s3cret");
    QList<QUrl> asked;
    bool opens = false;
    SetUrlOpener([&](const QUrl& url) {
      asked << url;
      return opens;
    });
    const struct {
      std::function<void()> open;
      const char* asked;
      const char* said;
    } cases[] = {
        {[this] { window_->DiscoveryTAB->OpenDeviceWebPage("http://127.0.0.1:8080/index.htm"); },
         "http://admin:s3cret@127.0.0.1:8080/index.htm",
         "Could not open WEB page: http://127.0.0.1:8080/index.htm"},
        {[this] { window_->webmakermn->trigger(); }, "https://www.dazuzer.com/",
         "Could not open WEB page: https://www.dazuzer.com/"},
    };
    for (const auto& row : cases) {
      asked.clear();
      row.open();
      QCOMPARE(asked, QList<QUrl>{QUrl(row.asked)});
      QCOMPARE(window_->HSB->currentMessage(), QString(row.said));
      const QStringList log = testing_support::ShownLines(*window_, window_->LogTAB->LogMemo);
      QVERIFY(log.last().endsWith(QString('\t') + row.said));
    }
    // Opened: said as before, and nothing is logged.
    opens = true;
    window_->DiscoveryTAB->OpenDeviceWebPage("http://127.0.0.1");
    QCOMPARE(window_->HSB->currentMessage(), QString("Open WEB: http://127.0.0.1"));
    QVERIFY(!testing_support::ShownLines(*window_, window_->LogTAB->LogMemo)
                 .join('\n')
                 .contains("http://127.0.0.1\n"));

    // Without a browser (this platform has none), the desktop's own warning loses the login too.
    SetUrlOpener({});
    g_messages.clear();
    const QtMessageHandler before = qInstallMessageHandler(KeepMessage);
    window_->DiscoveryTAB->OpenDeviceWebPage("http://127.0.0.1:8080/index.htm");
    qInstallMessageHandler(before);
    QCOMPARE(window_->HSB->currentMessage(),
             QString("Could not open WEB page: http://127.0.0.1:8080/index.htm"));
    QVERIFY(!g_messages.isEmpty());
    QVERIFY2(!g_messages.join('\n').contains("s3cret"), qPrintable(g_messages.join('\n')));
  }
};

QTEST_MAIN(WindowMannersTest)
#include "window_manners_test.moc"
