#include "hlavna/window/receiver_ports.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <memory>

namespace {

// A receiver notices its stop request within about 100 ms; this is ample, never unbounded.
constexpr int kRetryMs = 20;
constexpr int kRetries = 250;

}  // namespace

std::optional<int> RunningPort(const ReceiverControls& receiver) {
  if (receiver.start->isEnabled()) return std::nullopt;
  return receiver.started_port();
}

bool MoveReceiver(const ReceiverControls& receiver, int port, QObject* context,
                  std::function<void()> say_not_moved) {
  if (port < receiver.port->minimum() || port > receiver.port->maximum()) return false;
  const std::optional<int> running = RunningPort(receiver);
  receiver.port->setValue(port);
  if (!running || *running == port) return true;
  receiver.stop_click();
  // Start is tried until it takes: a start while the old receiver still runs does nothing,
  // and the port of the last start tells when one did.
  auto* retry = new QTimer(context);
  auto tries = std::make_shared<int>(0);
  QObject::connect(retry, &QTimer::timeout, context, [=] {
    receiver.start_click();
    const bool started = receiver.started_port() == port;
    if (!started && ++*tries < kRetries) return;
    retry->stop();
    retry->deleteLater();
    if (!started) say_not_moved();
  });
  retry->start(kRetryMs);
  return true;
}
