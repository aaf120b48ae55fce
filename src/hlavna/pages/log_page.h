// The Log page: everything the tool did, time-stamped.
#pragma once

#include "hlavna/pages/page.h"

class LogView;

class LogPage : public Page {
  Q_OBJECT

 public:
  LogPage(QTabWidget* tabs, Anchors& anchors);

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void HandleNotify(Notification& notification) override;

  LogView* LogMemo = nullptr;
};
