/*
 * Starts and stops the sending of samples to InfluxDB and MQTT from a button's menu and shows the
 * state in a label under the table. A menu click gets its options from a dialog or from the opened
 * list, and both routes end in StartInflux or StartMqtt, which hand the options to outlets_.
 * Whatever changes outlets_ or list_ then calls Follow, which brings the menu entries, the timer
 * and the label back in step. The timer calls ShowStatus alone, so a tick refreshes the label but
 * not the menu.
 */
#include "hlavna/watch/outlet_controls.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "hlavna/logs/display_text.h"
#include "hlavna/watch/outlet_dialogs.h"
#include "hlavna/watch/window_event_outlets.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "komumikacna/outlets/mqtt_broker_url.h"
#include "komumikacna/watchlist/outlet_options.h"
#include "komumikacna/workers/ui_channel.h"

using namespace komumikacna::outlets;

namespace {

constexpr int kStatusMs = 500;

// Posts through the UI channel instead of writing to a log control, so this class needs no pointer
// to one.
void Log(const std::string& line) {
  komumikacna::PostUiText(line, komumikacna::NotifyCode::LogStamped);
}

// The brokers as a log may show them (a URL that does not parse is left out).
std::string BrokersForLog(const std::vector<std::string>& urls) {
  std::string shown;
  for (const std::string& url : urls) {
    std::string error;
    if (const auto broker = ParseBrokerUrl(url, error)) {
      shown += (shown.empty() ? "" : ", ") + BrokerText(*broker);
    }
  }
  return shown;
}

// A tool tip shown as the text it is, whatever it holds (it comes from the network).
QString PlainTip(const QString& text) {
  // Without this an empty text would still give a non-empty string of bare tags, and so a tool tip
  // with nothing in it.
  if (text.isEmpty()) return {};
  // The paragraph tag makes Qt treat the tip as rich text in every case, and the escaping turns
  // <b> into &lt;b&gt;, so markup in the text is shown and not applied. The pre style keeps its
  // line breaks.
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

}  // namespace

OutletControls::OutletControls(QWidget* page, Anchors& anchors,
                               komumikacna::watch::WatchTable& table)
    : QObject(page),
      page_(page),
      outlets_(table, WindowEventOutlets::Shared()),
      timer_(new QTimer(this)) {
  sendB = Named(new QPushButton(QStringLiteral("Send t&o..."), page), "sendB",
                " Send every sample, trap and push to InfluxDB or MQTT ");
  anchors.Place(sendB, QRect(656, 8, 96, 25));
  sendMN = Named(new QMenu(sendB), "sendMN");
  influxMN = sendMN->addAction(QStringLiteral("&InfluxDB..."));
  mqttMN = sendMN->addAction(QStringLiteral("&MQTT..."));
  listMN = sendMN->addAction(QStringLiteral("The &Watch List's Outlets"));
  sendMN->addSeparator();
  stopMN = sendMN->addAction(QStringLiteral("Sto&p Sending"));
  influxMN->setObjectName(QStringLiteral("sendInfluxMN"));
  mqttMN->setObjectName(QStringLiteral("sendMqttMN"));
  listMN->setObjectName(QStringLiteral("sendListMN"));
  stopMN->setObjectName(QStringLiteral("stopSendingMN"));
  sendB->setMenu(sendMN);

  outletsLB = Named(new QLabel(page), "outletsLB");
  // Left to itself a QLabel guesses the format and could render a status text that looks like
  // markup.
  outletsLB->setTextFormat(Qt::PlainText);
  outletsLB->setAccessibleName(QStringLiteral("Outlets"));
  anchors.Place(outletsLB, QRect(400, 320, 382, 18), kLeftBottom | kRight);

  connect(influxMN, &QAction::triggered, this, &OutletControls::SendToInfluxClick);
  connect(mqttMN, &QAction::triggered, this, &OutletControls::SendToMqttClick);
  connect(listMN, &QAction::triggered, this, &OutletControls::SendToListClick);
  connect(stopMN, &QAction::triggered, this, &OutletControls::StopSending);
  connect(timer_, &QTimer::timeout, this, &OutletControls::ShowStatus);
  // Last, since Follow touches listMN, stopMN, timer_ and outletsLB. With an empty list and
  // nothing running it greys both entries and hides the label.
  Follow();
}

// Only changes what the menu offers; outlets that are already running keep their options.
void OutletControls::SetList(ListOutlets list) {
  list_ = std::move(list);
  Follow();
}

void OutletControls::SendToInfluxClick() {
  if (auto options = AskInflux(shown_influx_, page_)) StartInflux(std::move(*options));
}

void OutletControls::SendToMqttClick() {
  if (auto options = AskMqtt(shown_mqtt_, page_)) StartMqtt(std::move(*options));
}

void OutletControls::SendToListClick() {
  if (!list_.Any()) return;
  // The list's own folder wins. Otherwise one folder is asked for both kinds, hence the suggestion
  // without a kind; cancelling starts nothing.
  if (!list_.spool.empty()) {
    StartList(list_.spool);
  } else if (const auto folder = AskSpoolFolder(SuggestedSpoolFolder(QString()), page_)) {
    StartList(DisplayToBytes(*folder));
  }
}

// The order matters: the copy for the next dialog and the Log line both read the options, which
// are moved away in the start call.
void OutletControls::StartInflux(InfluxOptions options) {
  shown_influx_ = options;
  shown_influx_.password.clear();
  shown_influx_.token.clear();
  Log("Watch: sending to InfluxDB at " + UrlForLog(options.write_url) + ", keeping what waits in " +
      options.spool.directory);
  outlets_.StartInflux(std::move(options));
  Follow();
}

void OutletControls::StartMqtt(MqttOptions options) {
  shown_mqtt_ = options;
  shown_mqtt_.password.clear();
  Log("Watch: sending to MQTT at " + BrokersForLog(options.brokers) + ", keeping what waits in " +
      options.spool.directory);
  outlets_.StartMqtt(std::move(options));
  Follow();
}

// Going through StartInflux and StartMqtt also makes the list's settings the ones the dialogs
// offer next.
void OutletControls::StartList(const std::string& spool) {
  if (list_.influx) StartInflux(komumikacna::watchlist::InfluxOptionsOf(*list_.influx, spool));
  if (list_.mqtt) StartMqtt(komumikacna::watchlist::MqttOptionsOf(*list_.mqtt, spool, list_.client_id));
}

void OutletControls::StopSending() {
  if (!outlets_.Running()) return;
  outlets_.StopAll();  // what is not delivered stays in the spools for the next start
  Log("Watch: sending stopped");
  Follow();
}

void OutletControls::Close() {
  outlets_.StopAll();
  Follow();
}

void OutletControls::Follow() {
  const bool running = outlets_.Running();
  listMN->setEnabled(list_.Any());
  stopMN->setEnabled(running);
  // Starting an active QTimer restarts its interval, so a timer already ticking is left alone.
  if (running && !timer_->isActive()) timer_->start(kStatusMs);
  if (!running) timer_->stop();
  ShowStatus();
}

void OutletControls::ShowStatus() {
  const bool running = outlets_.Running();
  outletsLB->setVisible(running);
  if (!running) return;
  outletsLB->setText(outlets_.StatusText());
  const QString problems = outlets_.ProblemText();
  outletsLB->setToolTip(PlainTip(problems));
  // Assistive tools get the plain text, without the tool tip's markup.
  outletsLB->setAccessibleDescription(problems);
}
