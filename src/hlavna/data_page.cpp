// The Data page: status.xml, hand-written requests and the log.csv request builder.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "hlavna/log_view.h"
#include "hlavna/tkovraf.h"
#include "komumikacna/http_get_worker.h"
#include "komumikacna/http_requests.h"
#include "komumikacna/settings.h"

using namespace komumikacna;

void TKOVRAF::ConnectDataPage() {
  // toggled reports only later changes, so the box's initial state is copied here.
  decode_chunked_ = dechuncb->isChecked();
  connect(dechuncb, &QCheckBox::toggled, this, [this](bool ticked) { decode_chunked_ = ticked; });
  connect(Button1, &QPushButton::clicked, this, &TKOVRAF::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TKOVRAF::Button2Click);
  connect(getlogcsvMN, &QAction::triggered, this, &TKOVRAF::getlogcsvMNClick);
}

std::pair<std::string, std::string> TKOVRAF::DeviceCredentials() const {
  // While this menu item is ticked the default credentials are used and whatever is typed in the
  // two fields is ignored.
  if (AddAdminMN->isChecked()) return {DefaultCredentials().user, DefaultCredentials().password};
  return {DisplayToBytes(usernameLE->text()), DisplayToBytes(passLE->text())};
}

std::pair<std::string, std::string> TKOVRAF::NormaliseDeviceAddress() {
  // The qualification is needed: inside the class the plain name finds this member function, which
  // takes no argument. The normalised text goes back into the field, so the user sees the address
  // that is really used.
  const NormalisedAddress address =
      komumikacna::NormaliseDeviceAddress(DisplayToBytes(deviceaddrportLE->text()));
  deviceaddrportLE->setText(BytesToDisplay(address.field));
  return {address.endpoint.DeviceHost, address.endpoint.DevicePort};
}

void TKOVRAF::Button1Click() {
  const auto [host, port] = NormaliseDeviceAddress();
  const auto [user, password] = DeviceCredentials();
  SetMemoText(DataMO, "Getting status.xml from : " + host + ":" + port + " as " + user);
  // Paints the message at once instead of waiting for the return to the event loop.
  DataMO->repaint();
  StartWorker<TGetHTTPTH>(host, port, StatusXmlRequest(user, password));
}

void TKOVRAF::Button2Click() {
  const auto [host, port] = NormaliseDeviceAddress();
  SetMemoText(DataMO, "Sending customt HTTP command to " + host + ":" + port);
  // The first CR LF ends the last header line and the second makes the blank line that closes an
  // HTTP request head. No credentials are added here: the request carries just what the memo
  // holds.
  StartWorker<TGetHTTPTH>(host, port, MemoBytes(httpcmdMO) + "\r\n\r\n");
}

void TKOVRAF::getlogcsvMNClick() {
  // This only prepares a request; it is sent when Button2Click reads the memo.
  StrankyT->setCurrentWidget(XMLsTAB);
  const auto [host, port] = NormaliseDeviceAddress();
  const auto [user, password] = DeviceCredentials();
  // The memo shows lines; the request's CR LF pairs come back when it is sent.
  SetMemoText(httpcmdMO, LogCsvRequest(host, user, password));
}
