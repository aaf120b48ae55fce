// File > "Open Watch List..." and "Save Watch List As...": the Watch page's rows, the run's
// SNMPv3 users, the receivers' ports and the outlets, read from and written to a watch list.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSysInfo>
#include <algorithm>

#include "hlavna/logs/display_text.h"
#include "hlavna/mib/mib_catalog.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/pages/trap_page.h"
#include "hlavna/watch/outlet_controls.h"
#include "hlavna/watch/watch_list_files.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "hlavna/window/receiver_ports.h"
#include "hlavna/window/save_watch_list_dialog.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/http/push_server.h"
#include "komumikacna/traps/trap_receiver.h"
#include "komumikacna/watchlist/watch_list.h"
#include "komumikacna/workers/ui_channel.h"
#include "snmp/usm_users.h"

using komumikacna::NotifyCode;
using komumikacna::watchlist::WatchList;

namespace {

const QString kListFilter = QStringLiteral("Watch lists (*.yaml *.yml);;All files (*)");

ReceiverControls TrapReceiver(const TKOVRAF& window) {
  TrapPage* page = window.TrapTAB;
  return {page->trapstart, page->trapporte,
          [] { return QString::fromStdString(komumikacna::TrapPortText.Get()).toInt(); },
          [page] { page->trapstopClick(); }, [page] { page->trapstartClick(); }};
}

ReceiverControls PushServer(const TKOVRAF& window) {
  HttpServerPage* page = window.HttpTAB;
  return {page->httpstartB, page->httpporte, [] { return komumikacna::ServerPort.load(); },
          [page] { page->HttpStopBClick(); }, [page] { page->httpstartBClick(); }};
}

// Shown without waiting for it to be closed.
void ShowListProblem(QWidget* window, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle), text,
                              QMessageBox::Ok, window);
  box->setObjectName(QStringLiteral("watchListProblem"));
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void Log(const QString& line) {
  komumikacna::PostUiText(DisplayToBytes(line), NotifyCode::LogStamped);
}

QString Rows(std::size_t count) {
  return count == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(count);
}

// A file a list names, relative to the list's folder unless absolute.
QString Beside(const QString& list_path, const std::string& named) {
  if (named.empty()) return {};
  return QDir::cleanPath(QFileInfo(list_path).dir().absoluteFilePath(BytesToDisplay(named)));
}

// A file the list names as it may be written into a list saved at `to`: as named when it means
// the same file from there, else the file it meant.
std::string Rebased(const std::string& named, const QString& from, const QString& to) {
  if (named.empty() || QDir::isAbsolutePath(BytesToDisplay(named))) return named;
  const QString meant = Beside(from, named);
  return Beside(to, named) == meant ? named : DisplayToBytes(meant);
}

// The list's network outlets as "Send to..." starts them, their files found beside the list.
ListOutlets ListOutletsOf(const komumikacna::watchlist::Outlets& outlets, const QString& path) {
  ListOutlets list{outlets.influx, outlets.mqtt, DisplayToBytes(Beside(path, outlets.spool)), {}};
  if (list.influx) list.influx->ca_file = DisplayToBytes(Beside(path, list.influx->ca_file));
  if (list.mqtt) list.mqtt->ca_file = DisplayToBytes(Beside(path, list.mqtt->ca_file));
  // Not kovraf-collect's: the broker would end one session for the other.
  list.client_id =
      DisplayToBytes(QStringLiteral("kovraf-window-%1-%2")
                         .arg(QSysInfo::machineHostName(), QFileInfo(path).completeBaseName()));
  return list;
}

}  // namespace

void TKOVRAF::OpenWatchListClick() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Watch List"),
                                                    list_path_, kListFilter);
  if (!path.isEmpty()) OpenWatchList(path);
}

void TKOVRAF::SaveWatchListClick() {
  if (const auto choice = AskSaveWatchList(list_path_, this)) {
    SaveWatchListTo(choice->path, choice->with_secrets);
  }
}

bool TKOVRAF::OpenWatchList(const QString& path) {
  const komumikacna::watchlist::LoadResult loaded =
      komumikacna::watchlist::LoadWatchList(DisplayToBytes(path));
  if (!loaded.list) {
    ShowListProblem(this, BytesToDisplay(loaded.error));
    return false;
  }
  ApplyWatchList(*loaded.list, path);
  return true;
}

void TKOVRAF::ApplyWatchList(const WatchList& list, const QString& path) {
  const QString name = QFileInfo(path).fileName();
  // The users first: the rows' SNMPv3 Gets name them.
  snmp::SnmpV3Users().Set(MergedUsers(*snmp::SnmpV3Users().Get(), list.users));
  SnmpTAB->FollowUsers();
  WatchTAB->ReplaceRows(list.rows);

  const struct {
    std::optional<int> port;
    ReceiverControls controls;
    const char* what;
  } receivers[] = {{list.receivers.trap_port, TrapReceiver(*this), "SNMP Trap receiver"},
                   {list.receivers.push_port, PushServer(*this), "HTTP server"}};
  for (const auto& receiver : receivers) {
    if (!receiver.port) continue;
    const QString what = QString::fromLatin1(receiver.what);
    const auto not_moved = [line = QStringLiteral("Watch list %1: the %2 did not stop in time to "
                                                  "move to port %3; it runs on as it was")
                                       .arg(name, what)
                                       .arg(*receiver.port)] { Log(line); };
    if (!MoveReceiver(receiver.controls, *receiver.port, this, not_moved)) {
      Log(QStringLiteral("Watch list %1: the %2 takes ports %3 to %4 here, not %5")
              .arg(name, what)
              .arg(receiver.controls.port->minimum())
              .arg(receiver.controls.port->maximum())
              .arg(*receiver.port));
    }
  }

  // Its MIB modules join the user's, and load off this thread.
  QStringList mibs;
  for (const std::string& named : list.mibs) mibs << Beside(path, named);
  MibModules->AddUserPaths(mibs);
  list_mibs_ = list.mibs;

  list_path_ = path;
  list_metrics_ = list.outlets.metrics;
  list_csv_ = list.outlets.csv;
  list_spool_ = list.outlets.spool;
  list_influx_ = list.outlets.influx;
  list_mqtt_ = list.outlets.mqtt;
  WatchTAB->sending()->SetList(ListOutletsOf(list.outlets, path));
  QString recording_failed;
  if (const QString csv = Beside(path, list_csv_);
      !csv.isEmpty() && BytesToDisplay(WatchTAB->RecordingPath()) != csv) {
    WatchTAB->StopRecording();
    if (!WatchTAB->StartRecording(csv)) {
      recording_failed = QStringLiteral("; cannot record to %1 (see the Log)").arg(csv);
    }
  }

  Log(QStringLiteral("Watch list %1 opened: %2").arg(path, Rows(list.rows.size())));
  for (const std::string& warning :
       komumikacna::watchlist::ListWarnings(list, DisplayToBytes(path))) {
    Log(QStringLiteral("Watch list %1: %2").arg(name, BytesToDisplay(warning)));
  }
  if (list.outlets.influx || list.outlets.mqtt) {
    Log(QStringLiteral("Watch list %1 names network outlets: Watch > Send to... > The Watch "
                       "List's Outlets starts them")
            .arg(name));
  }
  WatchTAB->BringToFront();
  HSB->showMessage(QStringLiteral("Watch list %1: %2").arg(name, Rows(list.rows.size())) +
                   recording_failed);
}

WatchList TKOVRAF::WindowWatchList() const {
  WatchList list;
  list.rows = ListedRows(*WatchTAB->model());
  list.users = ListedUsers(*snmp::SnmpV3Users().Get());
  list.receivers.trap_port = RunningPort(TrapReceiver(*this));
  list.receivers.push_port = RunningPort(PushServer(*this));
  list.outlets.metrics = list_metrics_;
  list.outlets.csv = WatchTAB->RecordingPath();
  if (list.outlets.csv.empty()) list.outlets.csv = DisplayToBytes(Beside(list_path_, list_csv_));
  list.outlets.spool = list_spool_;
  list.outlets.influx = list_influx_;
  list.outlets.mqtt = list_mqtt_;
  for (const QString& mibs : MibModules->UserPaths()) {
    list.mibs.push_back(DisplayToBytes(mibs));
  }
  return list;
}

bool TKOVRAF::SaveWatchListTo(const QString& path, bool with_secrets) {
  WatchList list = WindowWatchList();
  // The list's own CSV outlet is written back as it was written, when it still means the same
  // file from where the list is saved.
  const QString recording = BytesToDisplay(list.outlets.csv);
  if (!list_csv_.empty() && recording == Beside(list_path_, list_csv_)) {
    list.outlets.csv = Beside(path, list_csv_) == recording ? list_csv_ : DisplayToBytes(recording);
  }
  list.outlets.spool = Rebased(list.outlets.spool, list_path_, path);
  if (list.outlets.influx) {
    list.outlets.influx->ca_file = Rebased(list.outlets.influx->ca_file, list_path_, path);
  }
  if (list.outlets.mqtt) {
    list.outlets.mqtt->ca_file = Rebased(list.outlets.mqtt->ca_file, list_path_, path);
  }
  // A MIB path the list named is written back as it was named, when it still means the same.
  for (std::string& mibs : list.mibs) {
    const auto named = std::find_if(list_mibs_.begin(), list_mibs_.end(), [&](const auto& n) {
      return Beside(list_path_, n) == BytesToDisplay(mibs);
    });
    if (named != list_mibs_.end()) mibs = Rebased(*named, list_path_, path);
  }
  std::string error;
  if (!komumikacna::watchlist::SaveWatchList(DisplayToBytes(path), list, with_secrets, error)) {
    ShowListProblem(this, BytesToDisplay(error));
    return false;
  }
  list_path_ = path;
  list_mibs_ = list.mibs;
  list_csv_ = list.outlets.csv;
  list_spool_ = list.outlets.spool;
  list_influx_ = list.outlets.influx;
  list_mqtt_ = list.outlets.mqtt;
  const QString said =
      QStringLiteral("Watch list saved to %1: %2").arg(path, Rows(list.rows.size())) +
      (with_secrets ? QStringLiteral(", with communities and passwords (readable by you only)")
                    : QString());
  HSB->showMessage(said);
  Log(said);
  return true;
}
