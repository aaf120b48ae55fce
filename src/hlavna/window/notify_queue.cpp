/*
 * Holds notifications under a lock; Push returns true only when no wake is pending, so a flood
 * needs one event.
 */
#include "hlavna/window/notify_queue.h"

#include <utility>

text::LineStore TakeLines(Notification& notification) {
  if (notification.lines) return std::move(*notification.lines);
  return text::LineStore(std::move(notification.text));
}

bool NotifyQueue::Push(Notification notification) {
  std::lock_guard guard(lock_);
  waiting_.push_back(std::move(notification));
  if (wake_pending_) return false;
  wake_pending_ = true;
  return true;
}

std::deque<Notification> NotifyQueue::TakeAll() {
  std::lock_guard guard(lock_);
  std::deque<Notification> taken;
  taken.swap(waiting_);
  return taken;
}

bool NotifyQueue::Settle() {
  std::lock_guard guard(lock_);
  // Something arrived since TakeAll: the wake stays pending, so the caller must post the next
  // event itself.
  if (!waiting_.empty()) return true;
  wake_pending_ = false;
  return false;
}
