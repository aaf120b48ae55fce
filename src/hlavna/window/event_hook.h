// Lets a handler see one widget's events of chosen types before the widget does: the
// window's way of handling key presses and wheel steps of its controls.
#pragma once

#include <QEvent>
#include <QObject>
#include <functional>
#include <map>

class EventHook : public QObject {
  // Needed by Install's findChild<EventHook*>: without it any child object would match.
  Q_OBJECT

 public:
  // Returns true when the event is consumed (the widget then never sees it).
  using Handler = std::function<bool(QEvent*)>;

  // Adds a handler for events of `type` sent to `target`; the hook lives as long as target.
  static void Install(QObject* target, QEvent::Type type, Handler handler);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit EventHook(QObject* target) : QObject(target) {}
  std::map<QEvent::Type, Handler> handlers_;
};
