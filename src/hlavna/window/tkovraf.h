// The main window: the menus, the tab widget holding the pages, the status bar, the
// close question, the size rules, the About box, and the queue through which workers'
// notifications reach the page they concern.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "hlavna/window/anchors.h"
#include "hlavna/window/menu_settings.h"
#include "hlavna/window/notify_queue.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/ui_channel.h"

class DataPage;
class DiscoveryPage;
class HttpServerPage;
class LogPage;
class MibCatalog;
class ModbusPage;
class Page;
class QAction;
class QEvent;
class QKeyEvent;
class QStatusBar;
class QTabWidget;
class SnmpPage;
class TrapPage;
class WatchPage;

// The application title: window caption and the title of the window's message boxes.
inline constexpr char kApplicationTitle[] = "Zidovovuz ede Dididaz ivuduru";

class TKOVRAF : public QMainWindow, public komumikacna::UiSink {
  Q_OBJECT

 public:
  explicit TKOVRAF(QWidget* parent = nullptr);
  ~TKOVRAF() override;

  // UiSink: queues the notification to this window (any thread); the page it concerns may
  // ready it there first (a text that replaces a log's whole text is split into lines).
  void Deliver(komumikacna::NotifyCode code, std::string text,
               komumikacna::Payload payload) override;
  void DeliverLines(komumikacna::NotifyCode code, text::LineStore lines) override;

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

  // ---- watch lists (tkovraf_watch_list.cpp) ----
  // File > "Open Watch List...": a file dialog, then OpenWatchList.
  void OpenWatchListClick();
  // File > "Save Watch List As...": its dialog, then SaveWatchListTo.
  void SaveWatchListClick();
  // Loads the list and applies it; one that cannot be loaded changes nothing and its problem
  // is shown in a message box (objectName "watchListProblem", not waited for). False then.
  bool OpenWatchList(const QString& path);
  // The Watch page's rows become the list's, its users join the run's, its receivers move to
  // its ports and its CSV outlet is recorded to; the Watch page is shown.
  void ApplyWatchList(const komumikacna::watchlist::WatchList& list, const QString& path);
  // Saves the window's list; a failure is shown in a message box as for OpenWatchList.
  bool SaveWatchListTo(const QString& path, bool with_secrets);
  // The Watch page's rows, the run's users, the running receivers' ports and the outlets.
  komumikacna::watchlist::WatchList WindowWatchList() const;
  void AnswerInformsMNClick();
  // Settings > "Show MIB Names": the trap log names what it shows, from the loaded modules.
  void MibNamesMNClick();
  // Settings > "MIB Modules...": the modules' dialog, not waited for.
  void MibModulesMNClick();

  // ---- notifications (notify.cpp) ----
  // Passes the notification to the page its code belongs to; the status text and the start
  // of the servers are the window's own.
  void HandleNotify(komumikacna::NotifyCode code, const std::string& text,
                    komumikacna::Payload payload = {});
  void HandleNotify(Notification& notification);
  // Handles the rest of this turn's notifications now (they are otherwise handled in slices
  // of a few milliseconds, between which the window serves input and painting).
  void FlushPendingLines() { HandleQueued(false); }

  // The window's controls, named as in the design; tests find them by objectName too.
  QTabWidget* StrankyT = nullptr;
  QStatusBar* HSB = nullptr;
  // The pages, each a tab of StrankyT.
  DiscoveryPage* DiscoveryTAB = nullptr;
  DataPage* XMLsTAB = nullptr;
  ModbusPage* ModbusTAB = nullptr;
  SnmpPage* SnmpTAB = nullptr;
  TrapPage* TrapTAB = nullptr;
  HttpServerPage* HttpTAB = nullptr;
  LogPage* LogTAB = nullptr;
  WatchPage* WatchTAB = nullptr;
  // The MIB modules loaded and the folders they come from.
  MibCatalog* MibModules = nullptr;
  // Menus
  QAction* MenuItem6 = nullptr;
  QAction* openWatchListMN = nullptr;
  QAction* saveWatchListMN = nullptr;
  QAction* restorewinsizeMN = nullptr;
  QAction* MenuItem4 = nullptr;
  QAction* getlogcsvMN = nullptr;
  QAction* DebugMN = nullptr;
  QAction* UDPbindMN = nullptr;
  QAction* AddAdminMN = nullptr;
  QAction* AutoFwMN = nullptr;
  QAction* AnswerInformsMN = nullptr;
  QAction* MibNamesMN = nullptr;
  QAction* snmpv3UsersMN = nullptr;
  QAction* mibModulesMN = nullptr;
  QAction* webmakermn = nullptr;
  QAction* MenuItem5 = nullptr;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Key preview: every key event the window sees keeps ShiftHeld up to date; Enter on a
  // button and the page-switching keys are handled here (window_keys.h).
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormResize();
  // The menus (tkovraf_menus.cpp).
  void BuildMenus();
  void BuildPages();
  // Cross-page actions and the menu items that act on a page.
  void ConnectPages();
  // Makes each page the target of the codes it handles.
  void RouteNotifications();
  // The window's own notifications: the status text and the start of the servers.
  void HandleWindowNotify(const Notification& notification);

  // Handles queued notifications in order: `bounded`, one slice of this turn's (taking them
  // when none are left), waking the window again for the rest and for later posts; else
  // the rest of this turn's at once.
  void HandleQueued(bool bounded);
  // Queues a notification for the window's thread and wakes it when needed (any thread).
  void Queue(Notification notification);

  // Design geometry and anchors of every control; pages that resize a control at run time
  // change its design here so that window resizes keep it.
  Anchors anchors_;
  MenuSettings settings_;
  // Which page handles each code; made before the window is posted to, read-only after.
  std::unordered_map<komumikacna::NotifyCode, Page*> routes_;
  NotifyQueue notifications_;
  std::deque<Notification> taken_;
  // The list last opened or saved, offered by the next dialog; the outlets it was opened
  // with: its metrics endpoint is kovraf-collect's, kept so that a save writes it back, as
  // are its network outlets and their spool folder (those "Send to..." starts from its
  // dialogs are the run's, not the list's).
  QString list_path_;
  std::string list_metrics_;
  // The MIB paths as the list wrote them, so that a save writes them back so.
  std::vector<std::string> list_mibs_;
  std::string list_csv_;
  std::string list_spool_;
  std::optional<komumikacna::watchlist::InfluxOutletSpec> list_influx_;
  std::optional<komumikacna::watchlist::MqttOutletSpec> list_mqtt_;
  bool shown_once_ = false;
  bool ShiftHeld = false;
};
