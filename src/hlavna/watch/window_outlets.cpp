#include "hlavna/watch/window_outlets.h"

#include <QDateTime>
#include <QStringList>
#include <utility>

#include "hlavna/watch/window_event_outlets.h"
#include "komumikacna/watch/watch_table.h"
#include "komumikacna/workers/ui_channel.h"

using namespace komumikacna::outlets;

namespace {

constexpr std::string_view kInflux = "InfluxDB";
constexpr std::string_view kMqtt = "MQTT";

QString Name(std::string_view name) {
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The outlets' own lines (never a secret) go to the Log, said as whose they are.
OutletLog LogAs(std::string_view name) {
  return [prefix = std::string(name) + ": "](std::string_view, std::string_view text) {
    komumikacna::PostUiText(prefix + std::string(text), komumikacna::NotifyCode::LogStamped);
  };
}

}  // namespace

QString OutletStatusText(std::string_view name, const OutletStatus& status) {
  QString text = Name(name) + QStringLiteral(": ") + QString::fromLatin1(StateName(status.state));
  if (status.state == OutletState::Holding) {
    text += QStringLiteral(" %1").arg(status.records_held);
    if (status.holding_since_ms > 0) {
      text += QStringLiteral(" (peer down since %1)")
                  .arg(QDateTime::fromMSecsSinceEpoch(status.holding_since_ms)
                           .toString(QStringLiteral("HH:mm:ss")));
    }
  }
  if (status.dropped > 0) text += QStringLiteral(", dropped %1").arg(status.dropped);
  return text;
}

QString OutletProblemText(std::string_view name, const OutletStatus& status) {
  QStringList lines;
  for (const std::string* problem : {&status.last_error, &status.spool_problem}) {
    if (!problem->empty())
      lines << Name(name) + QStringLiteral(": ") + QString::fromStdString(*problem);
  }
  return lines.join(QLatin1Char('\n'));
}

WindowOutlets::WindowOutlets(komumikacna::watch::WatchTable& table,
                             std::shared_ptr<WindowEventOutlets> events)
    : table_(table), events_(std::move(events)) {}

WindowOutlets::~WindowOutlets() { StopAll(); }

void WindowOutlets::StartInflux(InfluxOptions options) {
  StopInflux();
  influx_ = std::make_unique<InfluxOutlet>(table_, std::move(options), LogAs(kInflux));
  table_.AddSink(*influx_);
  events_->Attach(*influx_);
}

void WindowOutlets::StartMqtt(MqttOptions options) {
  StopMqtt();
  mqtt_ = std::make_unique<MqttOutlet>(table_, std::move(options), LogAs(kMqtt));
  table_.AddSink(*mqtt_);
  events_->Attach(*mqtt_);
}

void WindowOutlets::StopAll() {
  StopInflux();
  StopMqtt();
}

void WindowOutlets::StopInflux() {
  if (!influx_) return;
  table_.RemoveSink(*influx_);
  events_->Detach(*influx_);
  influx_.reset();  // what is not delivered stays in its spool
}

void WindowOutlets::StopMqtt() {
  if (!mqtt_) return;
  table_.RemoveSink(*mqtt_);
  events_->Detach(*mqtt_);
  mqtt_.reset();
}

QString WindowOutlets::StatusText() const {
  QStringList lines;
  if (influx_) lines << OutletStatusText(kInflux, influx_->Status());
  if (mqtt_) lines << OutletStatusText(kMqtt, mqtt_->Status());
  return lines.join(QStringLiteral("; "));
}

QString WindowOutlets::ProblemText() const {
  QStringList lines;
  if (influx_) lines << OutletProblemText(kInflux, influx_->Status());
  if (mqtt_) lines << OutletProblemText(kMqtt, mqtt_->Status());
  lines.removeAll(QString());
  return lines.join(QLatin1Char('\n'));
}
