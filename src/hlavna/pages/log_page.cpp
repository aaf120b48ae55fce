/*
 * Appends log notifications to one memo that fills the tab, with or without a time stamp depending
 * on their code.
 */
#include "hlavna/pages/log_page.h"

#include <QCoreApplication>

#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "komumikacna/text_helpers.h"
#include "net/clock.h"

using komumikacna::NotifyCode;

namespace {

// Puts the running program's own path into both commands; cap_net_bind_service allows listening on
// ports below 1024 without being root.
std::string PermissionHint() {
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  return "You don't have permissions to listen on selected port. Run this program as root (sudo " +
         program + ") or use capabilities: (sudo setcap cap_net_bind_service=+epi " + program +
         ")\r\n";
}

}  // namespace

LogPage::LogPage(QTabWidget* tabs, Anchors& anchors) : Page(tabs, "LogTAB", "Log", anchors) {
  LogMemo = NewLog(this, "LogMemo", nullptr);
  anchors_.Place(LogMemo, QRect(0, 0, 789, 339), kAllSides);
}

std::vector<NotifyCode> LogPage::Codes() const {
  return {NotifyCode::LogPlain, NotifyCode::LogStamped, NotifyCode::PortPermissionDenied};
}

void LogPage::HandleNotify(Notification& notification) {
  switch (notification.code) {
    case NotifyCode::PortPermissionDenied:
      // The only code here that brings the tab forward; ordinary log lines leave the user on the
      // tab in use.
      BringToFront();
      AddMemoLines(LogMemo, PermissionHint());
      break;
    case NotifyCode::LogStamped:
      AddMemoLines(LogMemo, net::TimeStamp() + '\t' + notification.text);
      break;
    default:
      AddMemoLines(LogMemo, notification.text);
      break;
  }
}
