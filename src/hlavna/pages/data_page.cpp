/*
 * Lets the user fetch status.xml or send a custom HTTP request, and shows the reply. A button
 * press normalises the address field, writes a progress line into DataMO and starts a worker.
 * Results come back as notifications: Prepare turns a reply's text into lines, and HandleNotify
 * puts them into the log and updates the buttons and the size label. The chunked setting is
 * mirrored in decode_chunked_, so Prepare needs no widget.
 */
#include "hlavna/pages/data_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/logs/display_text.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "komumikacna/http/chunked.h"
#include "komumikacna/http/http_get_worker.h"
#include "komumikacna/http/http_requests.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/worker.h"

using namespace komumikacna;

DataPage::DataPage(QTabWidget* tabs, Anchors& anchors, std::function<DeviceLogin()> credentials)
    : Page(tabs, "XMLsTAB", "Data", anchors), credentials_(std::move(credentials)) {
  DataMO = NewLog(this, "DataMO", nullptr);
  anchors_.Place(DataMO, QRect(16, 121, 760, 203), kAllSides);
  Button1 = Named(new QPushButton(QStringLiteral("&Get status.xml"), this), "Button1",
                  " receive status.xml from device listed above with user name and password "
                  "listed on the Discovery tab ");
  anchors_.Place(Button1, QRect(16, 72, 136, 33));
  deviceaddrportLE = NewLabeledEdit(anchors_, this, "deviceaddrportLE", "Device Address:port",
                                    QString(), QRect(16, 32, 136, 23), kTopLeft,
                                    "enter device IP address and HTTP port  (192.168.1.2:80) ");
  const auto& login = DefaultCredentials();
  httpcmdMO = NewMemo(this, "httpcmdMO", " Custom HTTP command ", false);
  httpcmdMO->setPlainText(QString::fromStdString("GET /status.xml?a=" + login.user + ":" +
                                                 login.password + " HTTP/1.1"));
  // With this set, Tab moves the focus on instead of entering a character.
  httpcmdMO->setTabChangesFocus(true);  // a TAB typed here would be sent with the request
  anchors_.Place(httpcmdMO, QRect(168, 17, 456, 88), kTopLeftRight);
  Button2 = Named(new QPushButton(QStringLiteral("&Send and Show"), this), "Button2",
                  " Send Custom HTTP command and Show response ");
  anchors_.Place(Button2, QRect(640, 72, 136, 33), kTopRight);
  dechuncb = Named(new QCheckBox(QStringLiteral("&Decode Chunked"), this), "dechuncb",
                   " decode CHUNKED data ");
  anchors_.Place(dechuncb, QRect(640, 42, 153, 23), kTopRight);
  ghttpLB = NewSizeLabel(this, "ghttpLB");
  anchors_.Place(ghttpLB, QRect(642, 8, 134, 33), kTopRight);

  // toggled fires only on a change, so the starting state has to be copied once before the
  // connection takes over.
  decode_chunked_ = dechuncb->isChecked();
  connect(dechuncb, &QCheckBox::toggled, this, [this](bool ticked) { decode_chunked_ = ticked; });
  connect(Button1, &QPushButton::clicked, this, &DataPage::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &DataPage::Button2Click);
}

// HandleNotify has a case for each of these codes; a new one has to be added in both places.
std::vector<NotifyCode> DataPage::Codes() const {
  return {NotifyCode::HttpGetIdle, NotifyCode::HttpGetBusy, NotifyCode::DataSet,
          NotifyCode::DataAdd, NotifyCode::DataSize};
}

// Does its work once: a notification that already has lines is left alone, so a reply is not
// decoded twice. The text is moved out, so the notification's text must not be read afterwards.
void DataPage::Prepare(Notification& notification) const {
  if (notification.code != NotifyCode::DataSet || notification.lines) return;
  std::string reply = std::move(notification.text);
  notification.lines.emplace(decode_chunked_.load() ? DecodeChunked(reply) : std::move(reply));
}

void DataPage::HandleNotify(Notification& notification) {
  switch (notification.code) {
    case NotifyCode::HttpGetIdle:
    case NotifyCode::HttpGetBusy:
      // Idle and Busy share this branch: Idle enables both buttons and Busy disables both. The
      // comparison picks which.
      SetEnabledKeepingFocus(Button1, notification.code == NotifyCode::HttpGetIdle);
      SetEnabledKeepingFocus(Button2, notification.code == NotifyCode::HttpGetIdle);
      break;
    case NotifyCode::DataSet:
      // Does nothing if the lines were made earlier; otherwise they are made here, so that
      // TakeLines finds them.
      Prepare(notification);
      DataMO->SetLines(TakeLines(notification));
      break;
    case NotifyCode::DataAdd:
      AddMemoLines(DataMO, notification.text);
      break;
    case NotifyCode::DataSize:
      ghttpLB->setText(
          QString::fromStdString(SizeText(PayloadOf<komumikacna::ByteSize>(notification).bytes, DecimalSeparator()) + "B"));
      break;
    default:
      break;
  }
}

// Writes the normalised address back into the field, so the user sees what is really used, and
// returns its host and port. Calling it therefore changes the field even when no request follows.
std::pair<std::string, std::string> DataPage::NormaliseDeviceAddress() {
  const NormalisedAddress address =
      komumikacna::NormaliseDeviceAddress(DisplayToBytes(deviceaddrportLE->text()));
  deviceaddrportLE->setText(BytesToDisplay(address.field));
  return {address.endpoint.DeviceHost, address.endpoint.DevicePort};
}

void DataPage::Button1Click() {
  const auto [host, port] = NormaliseDeviceAddress();
  // The login is asked for at each press, so a change made since the last request is picked up.
  const auto [user, password] = credentials_();
  SetMemoText(DataMO, "Getting status.xml from : " + host + ":" + port + " as " + user);
  // Paints the progress line at once instead of waiting for the event loop; a DataSet notification
  // later replaces it.
  DataMO->repaint();
  StartWorker<TGetHTTPTH>(host, port, StatusXmlRequest(user, password), kMaxDataReplyBytes,
                          dechuncb->isChecked());
}

void DataPage::Button2Click() {
  const auto [host, port] = NormaliseDeviceAddress();
  SetMemoText(DataMO, "Sending customt HTTP command to " + host + ":" + port);
  // MemoBytes puts CR LF between lines but none after the last, so the first pair added here ends
  // that line and the second is the blank line that closes the HTTP header.
  StartWorker<TGetHTTPTH>(host, port, MemoBytes(httpcmdMO) + "\r\n\r\n", kMaxDataReplyBytes,
                          dechuncb->isChecked());
}

// Only fills in the request and brings the page forward; nothing is sent until Button2 is pressed,
// so the user can edit it first.
void DataPage::getlogcsvMNClick() {
  BringToFront();
  const auto [host, port] = NormaliseDeviceAddress();
  const auto [user, password] = credentials_();
  // The memo shows lines; the request's CR LF pairs come back when it is sent.
  SetMemoText(httpcmdMO, LogCsvRequest(host, user, password));
}

void DataPage::ShowDeviceStatus(const QString& host_port) {
  // The field must be set before Button1Click, which reads the address from it.
  deviceaddrportLE->setText(host_port);
  BringToFront();
  Button1Click();
}
