// The SNMP Trap page: starting and stopping the trap receiver, and its log.
#pragma once

#include "hlavna/pages/page.h"
#include "komumikacna/workers/worker.h"

class LogView;
class QPushButton;
class QSpinBox;

class TrapPage : public Page {
  Q_OBJECT

 public:
  TrapPage(QTabWidget* tabs, Anchors& anchors);
  // The receiver belongs to the window: asked to end (not waited for).
  ~TrapPage() override;

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void Prepare(Notification& notification) const override;
  void HandleNotify(Notification& notification) override;

  void trapstartClick();
  void trapstopClick();

  QPushButton* trapstart = nullptr;
  QPushButton* trapstop = nullptr;
  LogView* TrapMO = nullptr;
  QSpinBox* trapporte = nullptr;

 private:
  komumikacna::WorkerHandle trap_receiver_;
};
