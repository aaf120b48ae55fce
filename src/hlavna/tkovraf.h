// The main window: seven pages, the menus, the status bar, and the handler of everything
// the workers post. One class; each page's handlers live in their own source file.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "hlavna/anchors.h"
#include "hlavna/memo.h"
#include "komumikacna/ui_channel.h"
#include "komumikacna/worker.h"

class QAction;
class QCheckBox;
class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class LogView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QWidget;

// The application title: window caption and the title of the window's message boxes.
inline constexpr char kApplicationTitle[] = "Zidovovuz ede Dididaz ivuduru";

class TKOVRAF : public QMainWindow, public komumikacna::UiSink {
  Q_OBJECT

 public:
  explicit TKOVRAF(QWidget* parent = nullptr);
  ~TKOVRAF() override;

  // UiSink: queues the notification to this window (any thread); a text that replaces a
  // log's whole text is split into lines here, on the poster's thread.
  void Deliver(int code, std::string text, std::int64_t number) override;

  // ---- window (tkovraf.cpp) ----
  void FormCreate();
  void FormShow();
  void restorewinsizeMNClick();
  void MenuItem4Click();  // File > Exit
  void MenuItem6Click();  // File > Discovery
  void DebugMNClick();
  void UDPbindMNClick();
  void webmakermnClick();
  void MenuItem5Click();  // About
  // The About box's text, line by line joined by CR LF.
  QString AboutText() const;
  // Asks "Do you want to close?" unless Shift is held; true when the window may close.
  bool FormCloseQuery();
  // Every key event the window sees: Shift held after a key-down with Shift, released after
  // a key-up without it.
  void FormKeyDown(const QKeyEvent* key);
  void FormKeyUp(const QKeyEvent* key);

  // ---- notifications (notify.cpp) ----
  void HandleNotify(int code, const std::string& text, std::int64_t number);
  void HandleNotify(komumikacna::Notification& notification);
  // Handles the rest of this turn's notifications now (they are otherwise handled in slices
  // of a few milliseconds, between which the window serves input and painting).
  void FlushPendingLines() { HandleQueued(false); }

  // ---- Discovery page (discovery_page.cpp) ----
  void DiscoveryBClick();
  void NajdeneSGDblClick();
  void NajdeneSGKeyPress(QKeyEvent* event);
  void QueryModelFirmware(int row);
  void OpenDeviceWebPage(const QString& address);
  void copyMNIClick();
  void CopyRowMNIClick();
  void CopyAllMNIClick();

  // ---- Data page (data_page.cpp) ----
  void Button1Click();
  void Button2Click();
  void getlogcsvMNClick();

  // ---- Modbus page (modbus_page.cpp) ----
  void ModBtnClick();

  // ---- SNMP page (snmp_page.cpp) ----
  void snmpGetBClick();
  void snmpSetBClick();

  // ---- SNMP Trap page (trap_page.cpp) ----
  void trapstartClick();
  void trapstopClick();

  // ---- HTTP server page (http_page.cpp) ----
  void httpstartBClick();
  void HttpStopBClick();
  void PostResponseEDExit();
  void HttpMODblClick();
  void LastdataMODblClick();

  // Controls, named as in the design; tests find them by objectName too.
  QTabWidget* StrankyT = nullptr;
  QStatusBar* HSB = nullptr;
  QWidget* DiscoveryTAB = nullptr;
  QWidget* XMLsTAB = nullptr;
  QWidget* ModbusTAB = nullptr;
  QWidget* SnmpTAB = nullptr;
  QWidget* TrapTAB = nullptr;
  QWidget* HttpTAB = nullptr;
  QWidget* LogTAB = nullptr;

  // Discovery
  QTableWidget* NajdeneSG = nullptr;
  QPushButton* DiscoveryB = nullptr;
  QLineEdit* usernameLE = nullptr;
  QLineEdit* passLE = nullptr;
  QLineEdit* broadcadrLE = nullptr;
  QMenu* najdenePM = nullptr;
  QAction* copyMNI = nullptr;
  QAction* CopyRowMNI = nullptr;
  QAction* CopyAllMNI = nullptr;
  // Data
  LogView* DataMO = nullptr;
  QPushButton* Button1 = nullptr;
  QLineEdit* deviceaddrportLE = nullptr;
  QPlainTextEdit* httpcmdMO = nullptr;
  QPushButton* Button2 = nullptr;
  QCheckBox* dechuncb = nullptr;
  QLabel* ghttpLB = nullptr;
  // Modbus
  QLineEdit* adre = nullptr;
  QLineEdit* funcHexED = nullptr;
  QSpinBox* funcSPE = nullptr;
  QLineEdit* regHexED = nullptr;
  QSpinBox* regSPE = nullptr;
  QLineEdit* dataHexED = nullptr;
  QSpinBox* dataSPE = nullptr;
  QSpinBox* prte = nullptr;
  QPushButton* ModBtn = nullptr;
  LogView* ModMO = nullptr;
  QComboBox* ModFmCB = nullptr;
  // SNMP
  QPushButton* snmpGetB = nullptr;
  LogView* snmpMO = nullptr;
  QLineEdit* OIDprefixLE = nullptr;
  QLineEdit* OIDidLE = nullptr;
  QLineEdit* snmpaddrLE = nullptr;
  QLineEdit* readComLE = nullptr;
  QLineEdit* writeComLE = nullptr;
  QPushButton* snmpSetB = nullptr;
  QLineEdit* snmpValueLE = nullptr;
  QComboBox* snmpvaluecb = nullptr;
  QSpinBox* smnpporte = nullptr;
  // SNMP Trap
  QPushButton* trapstart = nullptr;
  QPushButton* trapstop = nullptr;
  LogView* TrapMO = nullptr;
  QSpinBox* trapporte = nullptr;
  // HTTP server
  LogView* HttpMO = nullptr;
  QPushButton* httpstartB = nullptr;
  QPushButton* HttpStopB = nullptr;
  QSpinBox* httpporte = nullptr;
  LogView* LastdataMO = nullptr;
  QLineEdit* PostResponseED = nullptr;
  QLabel* httpsLB = nullptr;
  // Log
  LogView* LogMemo = nullptr;
  // Menus
  QAction* MenuItem6 = nullptr;
  QAction* restorewinsizeMN = nullptr;
  QAction* MenuItem4 = nullptr;
  QAction* getlogcsvMN = nullptr;
  QAction* DebugMN = nullptr;
  QAction* UDPbindMN = nullptr;
  QAction* AddAdminMN = nullptr;
  QAction* AutoFwMN = nullptr;
  QAction* webmakermn = nullptr;
  QAction* MenuItem5 = nullptr;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Key preview: every key event the window sees keeps ShiftHeld up to date.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormResize();
  // Sets a devices-table cell, creating its item when needed.
  void SetDeviceCell(int row, int column, const QString& text);
  // Builders of each page's controls (tkovraf_layout.cpp).
  void BuildMenus();
  void BuildDiscoveryPage();
  void BuildDataPage();
  void BuildModbusPage();
  void BuildSnmpPage();
  void BuildTrapPage();
  void BuildHttpPage();
  void BuildLogPage();
  // Wiring of each page's events to its handlers (in the page's own source file).
  void ConnectDiscoveryPage();
  void ConnectDataPage();
  void ConnectModbusPage();
  void ConnectSnmpPage();
  void ConnectTrapPage();
  void ConnectHttpPage();

  // Credentials for device requests: the defaults when AddAdminMN is ticked, else the fields.
  std::pair<std::string, std::string> DeviceCredentials() const;
  // Normalises deviceaddrportLE to host:port and returns the two parts.
  std::pair<std::string, std::string> NormaliseDeviceAddress();

  // Design geometry and anchors of every control; pages that resize a control at run time
  // change its design here so that window resizes keep it.
  Anchors anchors_{QSize(799, 405)};
  // Handles queued notifications in order: `bounded`, one slice of this turn's (taking them
  // when none are left), waking the window again for the rest and for later posts; else
  // the rest of this turn's at once.
  void HandleQueued(bool bounded);
  // Splits a replacing text into lines unless its poster did.
  komumikacna::LineStore TakeLines(komumikacna::Notification& notification, bool decode_chunked);
  // Splits a replacing text into lines where it is posted (any thread).
  void PrepareLines(komumikacna::Notification& notification);

  komumikacna::NotifyQueue notifications_;
  std::deque<komumikacna::Notification> taken_;
  // dechuncb as the posters' threads see it.
  std::atomic<bool> decode_chunked_{false};
  bool shown_once_ = false;
  bool ShiftHeld = false;
  int DeviceRowCount = 0;
  komumikacna::WorkerHandle push_server_;
  komumikacna::WorkerHandle trap_receiver_;
};
