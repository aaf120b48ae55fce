// The Data page: status.xml, hand-written requests (their replies optionally de-chunked) and
// the log.csv request builder.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "hlavna/pages/page.h"

class LogView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A device login: user and password.
using DeviceLogin = std::pair<std::string, std::string>;

class DataPage : public Page {
  Q_OBJECT

 public:
  // `credentials` gives the login for device requests when they are sent.
  DataPage(QTabWidget* tabs, Anchors& anchors, std::function<DeviceLogin()> credentials);

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void Prepare(Notification& notification) const override;
  void HandleNotify(Notification& notification) override;

  void Button1Click();
  void Button2Click();
  // Tools > "Generate request to download Log.csv".
  void getlogcsvMNClick();
  // Shows this page and fetches status.xml from `host_port`.
  void ShowDeviceStatus(const QString& host_port);

  LogView* DataMO = nullptr;
  QPushButton* Button1 = nullptr;
  QLineEdit* deviceaddrportLE = nullptr;
  QPlainTextEdit* httpcmdMO = nullptr;
  QPushButton* Button2 = nullptr;
  QCheckBox* dechuncb = nullptr;
  QLabel* ghttpLB = nullptr;

 private:
  // Normalises deviceaddrportLE to host:port and returns the two parts.
  std::pair<std::string, std::string> NormaliseDeviceAddress();

  std::function<DeviceLogin()> credentials_;
  // "Decode Chunked" as every thread sees it: kept by the check box, read where replies are
  // split into lines.
  std::atomic<bool> decode_chunked_{false};
};
