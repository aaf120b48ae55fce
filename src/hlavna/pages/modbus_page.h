// The Modbus page: one request per press, and the hex/decimal twins of its three numbers.
#pragma once

#include "hlavna/pages/page.h"
#include "komumikacna/watch/watch_request.h"

class LogView;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

class ModbusPage : public Page {
  Q_OBJECT

 public:
  // `status`: the window's status bar, for progress and rejected hex entries.
  ModbusPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status);

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void HandleNotify(Notification& notification) override;

  // Sends the request off the window's thread; ModBtn stays disabled until it has ended.
  void ModBtnClick();
  // The device the requests go to.
  void UseDevice(const QString& host);
  // The read "Add to Watch" adds: device, port, function, register, length and format.
  komumikacna::watch::WatchRequest WatchRequestNow() const;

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
  QPushButton* addWatchB = nullptr;
  QPushButton* watchAllB = nullptr;

 private:
  QStatusBar* status_;
};
