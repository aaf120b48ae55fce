// The HTTP server page: starting and stopping the push server, the response to each push,
// its log and the last data received, two memos that maximise over each other.
#pragma once

#include <string>

#include "hlavna/pages/page.h"
#include "komumikacna/workers/worker.h"

class LogView;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class HttpServerPage : public Page {
  Q_OBJECT

 public:
  HttpServerPage(QTabWidget* tabs, Anchors& anchors);
  // The server belongs to the window: asked to end (not waited for).
  ~HttpServerPage() override;

  std::vector<komumikacna::NotifyCode> Codes() const override;
  void Prepare(Notification& notification) const override;
  void HandleNotify(Notification& notification) override;

  void httpstartBClick();
  void HttpStopBClick();
  void PostResponseEDExit();
  void HttpMODblClick();
  void LastdataMODblClick();

  // The body of the last push answered ("Add to Watch" offers its values).
  const std::string& LastPushBody() const { return last_push_body_; }

  LogView* HttpMO = nullptr;
  QPushButton* httpstartB = nullptr;
  QPushButton* HttpStopB = nullptr;
  QSpinBox* httpporte = nullptr;
  LogView* LastdataMO = nullptr;
  QLineEdit* PostResponseED = nullptr;
  QLabel* httpsLB = nullptr;
  QPushButton* addWatchB = nullptr;
  QPushButton* watchAllB = nullptr;

 signals:
  // Every push answered, its body as received (the Watch follows pushed values).
  void pushReceived(const std::string& body);

 private:
  komumikacna::WorkerHandle push_server_;
  std::string last_push_body_;
};
