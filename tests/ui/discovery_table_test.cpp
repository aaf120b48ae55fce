// The devices table as a user meets it: rows from the discovery's notifications, the cell
// actions by double-click and Enter, hints, looks, the web page and the copy commands.
// Every device address is on loopback; nothing leaves this machine.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "hlavna/devices/device_cell_index.h"
#include "hlavna/devices/device_table.h"
#include "hlavna/devices/device_table_accessible.h"
#include "hlavna/devices/device_table_look.h"
#include "hlavna/devices/device_table_model.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/pages/data_page.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/log_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/http/http_requests.h"
#include "komumikacna/settings.h"
#include "komumikacna/workers/ui_channel.h"
#include "net/local_addresses.h"
#include "net/socket.h"

using namespace komumikacna;
using enum NotifyCode;

// A device's web server on loopback: answers every request with one text and records it.
class StatusServer {
 public:
  // Port 0 lets the system choose a free port. Listening starts before the thread does, so Port()
  // is valid and a client can connect as soon as the constructor returns, even if Serve has not
  // reached its first Accept.
  explicit StatusServer(std::string reply) : reply_(std::move(reply)) {
    listener_.Bind("127.0.0.1", "0");
    listener_.Listen();
    thread_ = std::thread([this] { Serve(); });
  }
  // The thread uses the members, so it has to be joined before they go; destroying a std::thread
  // that is still joinable would also end the program. A request in progress is finished first.
  ~StatusServer() {
    stop_ = true;
    thread_.join();
  }
  std::string Port() const { return std::to_string(listener_.LocalPort()); }
  std::vector<std::string> Requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      // The short wait brings the loop back to stop_ regularly; a blocking Accept would keep the
      // destructor waiting for a connection that may not come.
      if (!listener_.WaitForConnection(20)) continue;
      net::TcpClient client = listener_.Accept();
      std::string request;
      // The first read gets a long limit and the following ones a short one. The end of the
      // request is found by silence, not by parsing, so a request of any shape can be recorded.
      if (client.Receive(1000, request)) {
        while (client.Receive(50, request)) {
        }
      }
      {
        // Recorded before the reply is sent: a test that has seen the answer's effect can compare
        // Requests() at once, without waiting again.
        std::lock_guard guard(lock_);
        requests_.push_back(request);
      }
      client.SendAll(reply_);
      client.CloseGracefully();
    }
  }

  std::string reply_;
  net::TcpListener listener_;
  // Written by the test's thread and read by Serve without the lock, hence atomic.
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Stands in for the browser: records the addresses the window asks to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // Has to be a slot, because QDesktopServices finds its handler by name through the meta-object.
  void open(const QUrl& url) { opened << url; }
};

class DiscoveryTableTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TKOVRAF> window_;
  // Shared by the test slots, so init empties it before each of them.
  UrlRecorder browser_;
  // Every text the status bar showed; the servers that start with the window post there too.
  QStringList status_;

  DeviceTable* Table() const { return window_->DiscoveryTAB->NajdeneSG; }
  DeviceTableModel* Devices() const { return Table()->Devices(); }
  // The model index of a cell of device n (1 for the first).
  QModelIndex At(int device, int column) const { return Devices()->index(device - 1, column); }
  // Devices count from 1 here and rows from 0 in the model; At and CurrentDevice do the
  // conversion.
  void SetCurrent(int device, int column) { Table()->setCurrentIndex(At(device, column)); }
  int CurrentDevice() const { return Table()->currentIndex().row() + 1; }

  // The order matters: a hostname opens a row, and the serial and address that follow fill it.
  // Without a hostname before them they are ignored.
  void AddDevice(const std::string& host, const std::string& serial, const std::string& address) {
    window_->HandleNotify(DeviceHostname, host);
    window_->HandleNotify(DeviceSerial, serial);
    window_->HandleNotify(DeviceAddress, address);
  }

  // What a cell of device n shows.
  QString Cell(int device, int column) const { return At(device, column).data().toString(); }

  QString Clipboard() const { return QGuiApplication::clipboard()->text(); }

  // A discovery run that finds nothing (there are no interfaces): the table keeps its header.
  void RunEmptyDiscovery() {
    // Also clears the empty rows that a new window's table shows, so afterwards the row count is
    // the number of devices added.
    window_->DiscoveryTAB->DiscoveryBClick();
    QTRY_VERIFY(window_->DiscoveryTAB->DiscoveryB->isEnabled());
  }

  // The tool tip shown for a point of a widget.
  static QString TipAt(QWidget* widget, QPoint at) {
    QToolTip::hideText();
    // Sent straight to the widget, so the tip does not depend on a resting mouse, and sendEvent
    // returns after the event was handled, so the text can be read next.
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &help);
    return QToolTip::text();
  }

 private slots:
  void init() {
    ResetSettings();
    // No interfaces: a discovery started here makes no pass and sends nothing.
    net::SetInterfaceLister(
        [] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); });
    // From here on, opening an http or https address calls the recorder and starts no browser.
    QDesktopServices::setUrlHandler("http", &browser_, "open");
    QDesktopServices::setUrlHandler("https", &browser_, "open");
    browser_.opened.clear();
    window_ = std::make_unique<TKOVRAF>();
    status_.clear();
    // Connected after the window is built, so messages from its construction are not recorded;
    // those of servers still starting can be.
    connect(window_->HSB, &QStatusBar::messageChanged, this,
            [this](const QString& text) { status_ << text; });
    // With this ticked, each device a test adds would start a model query of its own to the added
    // address. The test of that feature ticks it again.
    window_->AutoFwMN->setChecked(false);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    // The window goes before the handlers are removed, so nothing of it is left that could open an
    // address in a real browser.
    window_.reset();
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    net::SetInterfaceLister({});
  }

  void discoveryStartEmptiesTheTableAndRunsOnce() {
    // A row and a status text from before the run, to see both disappear at the click.
    AddDevice("old", "00:00:00:00:00:01", "http://127.0.0.1");
    window_->HSB->showMessage("previous");
    window_->DiscoveryTAB->broadcadrLE->setText("10.1.2.255");
    window_->DiscoveryTAB->DiscoveryBClick();
    // Checked without a wait: the button must be disabled and the table emptied by the click
    // itself, before any worker reports.
    QVERIFY(!window_->DiscoveryTAB->DiscoveryB->isEnabled());
    QCOMPARE(Devices()->rowCount(), 0);  // the header only
    QCOMPARE(window_->HSB->currentMessage(), QString());
    // Drops what was recorded up to the click, so that the order check below sees messages from
    // the run itself.
    status_.clear();
    QCOMPARE(QString::fromStdString(BroadcastAddress.Get()), QString("10.1.2.255"));
    // A different address makes an accepted second click visible: the setting would change to
    // 10.9.9.255.
    window_->DiscoveryTAB->broadcadrLE->setText("10.9.9.255");
    window_->DiscoveryTAB->DiscoveryBClick();  // still running: ignored
    QCOMPARE(QString::fromStdString(BroadcastAddress.Get()), QString("10.1.2.255"));
    QTRY_VERIFY(window_->DiscoveryTAB->DiscoveryB->isEnabled());
    window_->FlushPendingLines();
    const QString log = window_->LogTAB->LogMemo->toPlainText();
    // Two clicks but one start line and one result line prove that a single run took place.
    QCOMPARE(log.count("\tDiscovery thread Start..."), 1);
    QCOMPARE(log.count("\tFound: 0"), 1);
    // The servers that start with the window post status texts of their own meanwhile.
    static const QRegularExpression kServerStatus(QStringLiteral("^(HTTP |SNMP Trap )"));
    // Filtered in a copy, so a failure can still print the full list of messages.
    QStringList discovery_status = status_;
    discovery_status.removeIf(
        [](const QString& text) { return kServerStatus.match(text).hasMatch(); });
    // The two texts must be neighbours once the server messages are out: with "Discovery done." at
    // index 2, the other has to be at 3.
    const qsizetype done = discovery_status.indexOf("Discovery done.");
    QVERIFY2(done >= 0 && discovery_status.indexOf("No Dazuzer Device found!") == done + 1,
             qPrintable(status_.join(" | ")));

    // Rows of the new run start at 1 again.
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1:8080");
    QCOMPARE(Devices()->rowCount(), 1);  // the header and one row
    // The number cell holds "1 " with its trailing space, and exact comparison keeps it so.
    const QStringList row = {"1 ", "DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1:8080"};
    for (int column = 0; column < row.size(); ++column) QCOMPARE(Cell(1, column), row[column]);
  }

  // The rows against a discovery's replies and the model queries' answers in any order.
  // Events: Hn, Sn, An the hostname, serial and address of reply n (codes 100, 101, 102);
  // Qn a model query asked for device n's row; Rk the answer (model Mk, firmware Fk) of the
  // k-th query asked; N a new discovery run. Each case starts on an emptied table.
  void rowsFollowRepliesAndAnswersInAnyOrder_data() {
    // Expected rows are six cells joined with "|". "1 |h1|s1|a1" and "||" give a row whose model
    // and firmware are empty; "|M1|F1" in its place gives a filled one.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("rows");
    const QString one = "1 |h1|s1|a1", two = "2 |h2|s2|a2", three = "3 |h3|s3|a3";
    QTest::newRow("answers after every reply, last asked first")
        << "H1 S1 A1 H2 S2 A2 Q1 Q2 R2 R1" << QStringList{one + "|M1|F1", two + "|M2|F2"};
    QTest::newRow("an answer before the next reply")
        << "H1 S1 A1 Q1 R1 H2 S2 A2" << QStringList{one + "|M1|F1", two + "||"};
    QTest::newRow("an answer between a reply's fields")
        << "H1 S1 A1 Q1 H2 R1 S2 A2" << QStringList{one + "|M1|F1", two + "||"};
    QTest::newRow("answers in reverse order")
        << "H1 S1 A1 Q1 H2 S2 A2 Q2 H3 S3 A3 Q3 R3 R2 R1"
        << QStringList{one + "|M1|F1", two + "|M2|F2", three + "|M3|F3"};
    // Both tickets point to the same row of the same run, so both answers are accepted: R2 writes
    // M2 and F2, then R1 overwrites them with M1 and F1.
    QTest::newRow("the row asked twice: the last answer to come stays")
        << "H1 S1 A1 Q1 Q1 R2 R1" << QStringList{one + "|M1|F1"};
    QTest::newRow("an answer after a new run started is dropped")
        << "H1 S1 A1 Q1 N R1" << QStringList{};
    // The new run has a row at the same position and with the same contents as the old one, so
    // neither can tell the answer is stale; the ticket has to carry the difference.
    QTest::newRow("an earlier run's answer does not fill the new run's row")
        << "H1 S1 A1 Q1 N H1 S1 A1 R1" << QStringList{one + "||"};
    // R counts queries, not devices. The Q1 before N is query 1 and the one after it is query 2,
    // so R2 fills the row with M2 and F2, and R1, asked in the earlier run, changes nothing.
    QTest::newRow("the new run's answer fills its row, the earlier one's is dropped")
        << "H1 S1 A1 Q1 N H1 S1 A1 Q1 R2 R1" << QStringList{one + "|M2|F2"};
    QTest::newRow("a serial and an address before any hostname are ignored")
        << "S1 A1 H1 S1 A1" << QStringList{one + "||"};
  }

  void rowsFollowRepliesAndAnswersInAnyOrder() {
    QFETCH(QString, events);
    QFETCH(QStringList, rows);
    // A new window's table has empty rows, which would turn up in the result as rows of bars; the
    // empty run removes them first.
    RunEmptyDiscovery();
    std::vector<DeviceRowTicket> asked;
    for (const QString& event : events.split(' ')) {
      // The number after the letter; for N it is empty and not used.
      const QString n = event.mid(1);
      const std::string value = n.toStdString();
      switch (event[0].toLatin1()) {
        case 'H':
          window_->HandleNotify(DeviceHostname, "h" + value);
          break;
        case 'S':
          window_->HandleNotify(DeviceSerial, "s" + value);
          break;
        case 'A':
          window_->HandleNotify(DeviceAddress, "a" + value);
          break;
        case 'Q':
          // The ticket is taken when the query is asked, not when its answer comes, so it stays
          // tied to the run and row of that moment. Ticket counts rows from 0.
          asked.push_back(Devices()->Ticket(n.toInt() - 1));
          break;
        case 'R': {
          // Looks up the k-th query asked, counted from 1: after "Q1 Q2", R2 uses asked[1], the
          // ticket of device 2.
          const DeviceRowTicket ticket = asked.at(static_cast<std::size_t>(n.toInt() - 1));
          window_->HandleNotify(DeviceModel, "M" + value, ticket);
          window_->HandleNotify(DeviceFirmware, "F" + value, ticket);
          break;
        }
        case 'N':
          // The click empties the table at once and the next events follow while the run is still
          // going. It is accepted because the earlier run has ended and no case has a second N.
          window_->DiscoveryTAB->DiscoveryBClick();
          break;
        default:
          QFAIL(qPrintable("unknown event " + event));
      }
    }
    QStringList shown;
    // Goes through every row the model has, so an extra or a lost row fails the comparison as well
    // as a wrong cell.
    for (int device = 1; device <= Devices()->rowCount(); ++device) {
      QStringList cells;
      for (int column = 0; column < 6; ++column) cells << Cell(device, column);
      shown << cells.join('|');
    }
    QCOMPARE(shown, rows);
    // A run started by N may still be going; the case ends after it has, with the window still
    // there.
    QTRY_VERIFY(window_->DiscoveryTAB->DiscoveryB->isEnabled());
  }

  void assistiveTechnologySeesTheShownRowsOnly() {
    AddDevice("DEV1", "00:00:00:00:00:01", "http://127.0.0.1:1");
    AddDevice("DEV2", "00:00:00:00:00:02", "http://127.0.0.1:2");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(Table());
    QVERIFY(table != nullptr);
    QCOMPARE(table->role(), QAccessible::Table);
    QAccessibleTableInterface* grid = table->tableInterface();
    QVERIFY(grid != nullptr);
    const int shown_rows = Devices()->rowCount();  // the devices and the empty rows below them
    QCOMPARE(grid->rowCount(), shown_rows);
    QCOMPARE(grid->columnCount(), 6);
    // The header counts as one more row of children: with 10 rows shown there are 6 * 11 = 66.
    QCOMPARE(table->childCount(), 6 * (1 + shown_rows));  // the header cells come first
    for (int column = 0; column < 6; ++column) {
      // Children 0 to 5 are the header cells, which the comparison of columnHeaderCells further
      // down relies on.
      QAccessibleInterface* header = table->child(column);
      QCOMPARE(header->role(), QAccessible::ColumnHeader);
      QCOMPARE(header->text(QAccessible::Name),
               Devices()->headerData(column, Qt::Horizontal).toString());
    }
    // Device n is row n - 1, whichever way a reader gets to the cell.
    for (int row = 0; row < shown_rows; ++row) {
      for (int column = 0; column < 6; ++column) {
        QAccessibleInterface* cell = grid->cellAt(row, column);
        QVERIFY(cell != nullptr);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), Cell(row + 1, column));
        QCOMPARE(cell->tableCellInterface()->rowIndex(), row);
        QCOMPARE(cell->tableCellInterface()->columnIndex(), column);
        // Compares pointers, not texts, so the interface must hand out the same object for the
        // same cell each time it is asked.
        QCOMPARE(cell->tableCellInterface()->columnHeaderCells().value(0), table->child(column));
        // The way there and back: the index reported for a cell must lead to that very cell.
        QCOMPARE(table->child(table->indexOfChild(cell)), cell);
        QCOMPARE(cell->parent(), table);
      }
    }
    QCOMPARE(grid->cellAt(0, 1)->text(QAccessible::Name), QString("DEV1"));
    // Rows count from 0, so shown_rows is one past the last and must give null, not a cell of some
    // other row.
    QCOMPARE(grid->cellAt(shown_rows, 1), nullptr);

    // The view's focus and selection events give the child index of the cell it made current
    // (they are not delivered without a platform bridge, so the numbering is checked here).
    QCOMPARE(table->child(DeviceCellChildIndex(*Devices(), 1, 1)), grid->cellAt(1, 1));
    Table()->setFocus();
    SetCurrent(2, 1);
    QCOMPARE(table->focusChild(), grid->cellAt(1, 1));
    // A selected cell does not make its row selected: the selection goes by cells, so no row is
    // counted and one cell is.
    QCOMPARE(grid->selectedRowCount(), 0);
    QCOMPARE(grid->selectedCellCount(), 1);
    QCOMPARE(grid->selectedCells().value(0), grid->cellAt(1, 1));

    // A new run empties the table for assistive technology as well.
    window_->DiscoveryTAB->DiscoveryBClick();
    // The interface obtained before the run is asked again, so it must read the model's present
    // size and not one it remembered. The six header cells stay as children.
    QCOMPARE(grid->rowCount(), 0);
    QCOMPARE(table->childCount(), 6);
    QTRY_VERIFY(window_->DiscoveryTAB->DiscoveryB->isEnabled());
  }

  void cellActions_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("enter");
    const char* names[] = {"No.", "Hostname", "Serial", "Address", "Model", "Firmware"};
    // Two ways for each of six columns make twelve cases.
    for (int column = 0; column < 6; ++column) {
      QTest::addRow("%s by double-click", names[column]) << column << false;
      QTest::addRow("%s by Enter", names[column]) << column << true;
    }
  }

  void cellActions() {
    QFETCH(int, column);
    QFETCH(bool, enter);
    // The reply has no Content-Length and no closing response tag; the names must be found all the
    // same, with the closed connection ending the text.
    StatusServer device(
        "HTTP/1.1 200 OK\r\n\r\n<response><DeviceName>DEV280</DeviceName><FWVER>2.1.0</FWVER>");
    const std::string address = "http://127.0.0.1:" + device.Port();
    // The device under test is the second one, so an action that takes the wrong row would go to
    // port 1 and be noticed.
    AddDevice("first", "00:00:00:00:00:01", "http://127.0.0.1:1");
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", address);

    if (enter) {
      SetCurrent(2, column);
      Table()->setFocus();
      QTest::keyClick(Table(), Qt::Key_Return);
    } else {
      SetCurrent(1, 5);  // the double-click must act on the cell it hits
      const QRect cell = Table()->visualRect(At(2, column));
      // As a window system delivers it: press, release, then the double-click.
      QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, cell.center());
      QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, {}, cell.center());
      QCOMPARE(CurrentDevice(), 2);
      QCOMPARE(Table()->currentIndex().column(), column);
    }

    // The login fields are left as a new window has them, and the request must then carry the
    // default credentials.
    const std::string request =
        StatusXmlRequest(DefaultCredentials().user, DefaultCredentials().password);
    // Read straight after the action, as the change of page must not wait for an answer from the
    // device.
    QWidget* page = window_->StrankyT->currentWidget();
    switch (column) {
      case 1:
        QCOMPARE(window_->XMLsTAB->deviceaddrportLE->text(),
                 QString::fromStdString("127.0.0.1:" + device.Port()));
        QCOMPARE(page, window_->XMLsTAB);
        // The request is sent by a worker, so it is waited for, while the address field and the
        // page are compared at once.
        QTRY_COMPARE(device.Requests(), std::vector<std::string>{request});
        QTRY_VERIFY(window_->XMLsTAB->Button1->isEnabled());
        break;
      case 2:
        QCOMPARE(window_->ModbusTAB->adre->text(), QString("127.0.0.1"));
        QCOMPARE(window_->SnmpTAB->snmpaddrLE->text(), QString("127.0.0.1"));
        QCOMPARE(page, window_->ModbusTAB);
        break;
      case 3:
        // The login travels inside the opened URL, but the status text below repeats the address
        // without it.
        QCOMPARE(browser_.opened.size(), 1);
        QCOMPARE(browser_.opened[0].userName(), QString::fromStdString(DefaultCredentials().user));
        QCOMPARE(browser_.opened[0].password(),
                 QString::fromStdString(DefaultCredentials().password));
        QCOMPARE(browser_.opened[0].host(), QString("127.0.0.1"));
        QCOMPARE(browser_.opened[0].port(), std::stoi(device.Port()));
        QCOMPARE(window_->HSB->currentMessage(), "Open WEB: " + QString::fromStdString(address));
        QCOMPARE(page, window_->DiscoveryTAB);
        break;
      case 4:
        QTRY_COMPARE(Cell(2, 4), QString("DEV280"));
        QTRY_COMPARE(Cell(2, 5), QString("2.1.0"));
        // Needs no wait: the server records a request before replying, and the cells above are
        // filled from that reply. Equality with a one-element list also rules out a second query.
        QCOMPARE(device.Requests(), std::vector<std::string>{request});
        QCOMPARE(page, window_->DiscoveryTAB);
        break;
      default:  // No. and Firmware: nothing at all
        QCOMPARE(page, window_->DiscoveryTAB);
        QCOMPARE(window_->XMLsTAB->deviceaddrportLE->text(), QString());
        QCOMPARE(window_->ModbusTAB->adre->text(), QString());
        QCOMPARE(window_->SnmpTAB->snmpaddrLE->text(), QString());
        QCOMPARE(window_->HSB->currentMessage(), QString());
        QVERIFY(browser_.opened.isEmpty());
        QCOMPARE(Cell(2, 4), QString());
        QCOMPARE(device.Requests(), std::vector<std::string>{});
        break;
    }
    // Filling the model cell belongs to the Model column's action; the other five must leave it
    // empty.
    if (column != 4) QCOMPARE(Cell(2, 4), QString());
  }

  void hostnameActionUsesPort80WhenTheAddressHasNone() {
    // Neither http nor a port: the scheme is still cut off, and the port becomes 80, not the usual
    // one of ftp.
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "ftp://127.0.0.1");
    SetCurrent(1, 1);
    // Called directly, so it acts on the current cell, which has to be set first.
    window_->DiscoveryTAB->NajdeneSGDblClick();
    QCOMPARE(window_->XMLsTAB->deviceaddrportLE->text(), QString("127.0.0.1:80"));
    QCOMPARE(window_->StrankyT->currentWidget(), window_->XMLsTAB);
    // Whether something answers on port 80 does not matter; the button is enabled again once the
    // worker is through.
    QTRY_VERIFY(window_->XMLsTAB->Button1->isEnabled());
  }

  void modelQueryOfEachNewRowWhenTicked() {
    // A bare text with no HTTP header and upper-case names, where cellActions uses mixed case:
    // both spellings must be found.
    StatusServer device("<DEVICENAME>DEV280</DEVICENAME><FWVER>3.0</FWVER>");
    // Ticked before the device is added, because the arrival of the row is what starts the query.
    window_->AutoFwMN->setChecked(true);
    window_->AddAdminMN->setChecked(true);
    // The typed name must lose to the ticked default login, as the request compared below shows.
    window_->DiscoveryTAB->usernameLE->setText("someone");
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1:" + device.Port());
    QTRY_COMPARE(Cell(1, 4), QString("DEV280"));
    QTRY_COMPARE(Cell(1, 5), QString("3.0"));
    // One request in the list: the three notifications that make up a row must start one query,
    // not three.
    QCOMPARE(device.Requests(), std::vector<std::string>{StatusXmlRequest(
                                    DefaultCredentials().user, DefaultCredentials().password)});
  }

  void modelQueryGivesQuestionMarksOnARefusedLogin() {
    // The device answers but refuses, which is marked with "?" in both cells and so differs from a
    // row that was not asked, whose cells stay empty.
    StatusServer device("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1:" + device.Port());
    window_->DiscoveryTAB->usernameLE->setText("");
    window_->DiscoveryTAB->passLE->setText("");
    window_->DiscoveryTAB->QueryModelFirmware(0);  // the first device
    QTRY_COMPARE(Cell(1, 4), QString("?"));
    QTRY_COMPARE(Cell(1, 5), QString("?"));
    // Not ticked: the (empty) fields are the login.
    QCOMPARE(device.Requests(), std::vector<std::string>{StatusXmlRequest("", "")});
  }

  void webPageOnlyForWebAddresses() {
    window_->DiscoveryTAB->usernameLE->setText("user");
    window_->DiscoveryTAB->passLE->setText("secret");
    // The scheme is in capitals to show that case does not matter when it is checked. Port and
    // path have to survive the adding of the login.
    window_->DiscoveryTAB->OpenDeviceWebPage("HTTPS://127.0.0.1:8443/index.htm");
    QCOMPARE(browser_.opened.size(), 1);
    QCOMPARE(browser_.opened[0].userName(), QString("user"));
    QCOMPARE(browser_.opened[0].password(), QString("secret"));
    QCOMPARE(browser_.opened[0].path(), QString("/index.htm"));
    QCOMPARE(window_->HSB->currentMessage(), QString("Open WEB: HTTPS://127.0.0.1:8443/index.htm"));

    window_->AddAdminMN->setChecked(true);
    window_->DiscoveryTAB->OpenDeviceWebPage("http://127.0.0.1");
    QCOMPARE(browser_.opened.size(), 2);
    QCOMPARE(browser_.opened[1].userName(), QString::fromStdString(DefaultCredentials().user));
    QCOMPARE(browser_.opened[1].password(), QString::fromStdString(DefaultCredentials().password));

    // Refused by its scheme: the count of opened addresses stays at 2 and the status text says
    // why.
    window_->DiscoveryTAB->OpenDeviceWebPage("file:///etc/passwd");
    QCOMPARE(browser_.opened.size(), 2);
    QCOMPARE(window_->HSB->currentMessage(),
             QString("Not opened, only http:// and https:// addresses: file:///etc/passwd"));
  }

  void copyCommandsGiveTabSeparatedText() {
    // Leaves the table without empty rows, which would otherwise appear in the text of the whole
    // table.
    RunEmptyDiscovery();
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1");
    AddDevice("DEV281", "00:1A:2B:3C:4D:5F", "http://127.0.0.2:8080");
    // Row 1 is the second device. Its firmware stays empty, which is why its copied line ends in a
    // tab.
    Devices()->SetAnswer(Devices()->Ticket(1), kModelColumn, "M2");  // as a model query would
    SetCurrent(2, 3);

    // The three commands go from the current cell to its row to the whole table; the first two
    // follow the current cell set above.
    window_->DiscoveryTAB->copyMNIClick();
    QCOMPARE(Clipboard(), QString("http://127.0.0.2:8080"));
    window_->DiscoveryTAB->CopyRowMNIClick();
    // A copied row leaves out the number: five fields, the last one empty, with four tabs between
    // them and no line end.
    QCOMPARE(Clipboard(), QString("DEV281\t00:1A:2B:3C:4D:5F\thttp://127.0.0.2:8080\tM2\t"));
    window_->DiscoveryTAB->CopyAllMNIClick();
    // The whole table does include the number and a header line, and every line ends in CRLF, the
    // last one too.
    QCOMPARE(Clipboard(),
             QString("№ \t Hostname\t Serial / MAC\t Address\t Model\t Firmware\r\n"
                     "1 \tDEV280\t00:1A:2B:3C:4D:5E\thttp://127.0.0.1\t\t\r\n"
                     "2 \tDEV281\t00:1A:2B:3C:4D:5F\thttp://127.0.0.2:8080\tM2\t\r\n"));

    // The table's own Ctrl+C copies the selected block.
    Table()->clearSelection();
    // Hostname and serial of both devices, four cells. This copy puts CRLF between the lines and
    // none after the last, unlike the copy of the whole table.
    Table()->selectionModel()->select(QItemSelection(At(1, 1), At(2, 2)),
                                      QItemSelectionModel::Select);
    Table()->setFocus();
    QTest::keySequence(Table(), QKeySequence::Copy);
    QCOMPARE(Clipboard(), QString("DEV280\t00:1A:2B:3C:4D:5E\r\nDEV281\t00:1A:2B:3C:4D:5F"));
  }

  void hintsPerColumnHeaderIncluded() {
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1");
    // Indexed by column; the first and the last have no action and share the general text.
    const QString hints[] = {
        " Discovered devices ",
        " Double Click or [Enter] to get Status.xml from the Device ",
        " Double Click or [Enter] to copy IP address to Modbus and SNMP ",
        " Double Click or [Enter] to open Device Web page ",
        " Double Click or [Enter] to get Device info ",
        " Discovered devices ",
    };
    QHeaderView* header = Table()->horizontalHeader();
    for (int column = 0; column < 6; ++column) {
      const QPoint cell = Table()->visualRect(At(1, column)).center();
      QCOMPARE(TipAt(Table()->viewport(), cell), hints[column]);
      // The middle of the title: a section at 100 that is 80 wide is asked at x = 140.
      const QPoint title(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                         header->height() / 2);
      QCOMPARE(TipAt(header->viewport(), title), hints[column]);
    }
    // Below the rows too: a run that finds nothing leaves none.
    RunEmptyDiscovery();
    for (int column = 0; column < 6; ++column) {
      // No cell lies under this point, so the hint has to be found from the x position alone.
      const QPoint below(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                         Table()->viewport()->height() / 2);
      QCOMPARE(TipAt(Table()->viewport(), below), hints[column]);
    }
  }

  void cellLooks() {
    AddDevice("DEV280", "00:1A:2B:3C:4D:5E", "http://127.0.0.1");
    // The cast gives null if the table uses another delegate, which the next check turns into a
    // failure instead of a crash.
    const auto* look = dynamic_cast<DeviceTableLook*>(Table()->itemDelegate());
    QVERIFY(look != nullptr);
    const auto option = [&](int column) {
      // Lets the delegate fill in the style for a cell as it would before painting, so the look
      // can be checked without comparing pixels.
      QStyleOptionViewItem out;
      look->initStyleOption(&out, At(1, column));
      return out;
    };
    // Masked to the horizontal part, since an alignment value can also hold vertical flags that do
    // not matter here.
    QCOMPARE(int(option(0).displayAlignment & Qt::AlignHorizontal_Mask), int(Qt::AlignRight));
    QCOMPARE(option(2).font.family(), QString("Lucida Console"));
    QCOMPARE(option(2).font.pointSize(), 8);
    QCOMPARE(option(2).font.styleHint(), QFont::Monospace);
    // The counterpart: the right alignment belongs to column 0 and the fixed-width font to column
    // 2, and neither may spread to the others.
    for (int column : {1, 3, 4, 5}) {
      QVERIFY((option(column).displayAlignment & Qt::AlignRight) == 0);
      QVERIFY(option(column).font.family() != QString("Lucida Console"));
    }
    // The title of the number column must be aligned like the numbers below it; the model delivers
    // that through the header's alignment role.
    QCOMPARE(Devices()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                 int(Qt::AlignHorizontal_Mask),
             int(Qt::AlignRight));
  }
};

// Supplies main with a QApplication and runs the slots. The generated .moc is included after it
// because the Q_OBJECT classes are defined in this source and not in a header.
QTEST_MAIN(DiscoveryTableTest)
#include "discovery_table_test.moc"
