/*
 * Keeps one filter object per target, found again among its direct children, with one handler per
 * event type: installing a second handler for a type replaces the first.
 */
#include "hlavna/window/event_hook.h"

void EventHook::Install(QObject* target, QEvent::Type type, Handler handler) {
  auto* hook = target->findChild<EventHook*>(QString(), Qt::FindDirectChildrenOnly);
  if (hook == nullptr) {
    hook = new EventHook(target);
    target->installEventFilter(hook);
  }
  hook->handlers_[type] = std::move(handler);
}

bool EventHook::eventFilter(QObject* watched, QEvent* event) {
  const auto found = handlers_.find(event->type());
  if (watched == parent() && found != handlers_.end()) return found->second(event);
  return QObject::eventFilter(watched, event);
}
