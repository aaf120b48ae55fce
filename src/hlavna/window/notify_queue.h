// What workers post, on its way to the window: the notification and the queue that holds
// it until the window's thread takes it.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "komumikacna/workers/ui_channel.h"
#include "text/line_store.h"

struct Notification {
  komumikacna::NotifyCode code{};
  std::string text;
  komumikacna::Payload payload;
  // A text that replaces a log's whole text may travel already split into lines, done on
  // the poster's thread so that the window's thread does no work that grows with its size.
  std::optional<text::LineStore> lines;
};

// The notification's payload of the type its code carries; a default one when it carries none.
template <class Value>
Value PayloadOf(const Notification& notification) {
  const Value* value = std::get_if<Value>(&notification.payload);
  return value != nullptr ? *value : Value{};
}

// The notification's text as lines: those split on the poster's thread, else the text split
// now. The text is taken, so that its memory goes where the lines are made, not later.
text::LineStore TakeLines(Notification& notification);

// Notifications waiting for the window, in the order they were posted. Any thread pushes;
// the window takes everything waiting once per turn of its event loop. One wake-up of the
// window serves everything pushed until it settles.
class NotifyQueue {
 public:
  // Adds a notification; true when the window must be woken (no wake-up is pending).
  bool Push(Notification notification);
  // Everything waiting, oldest first.
  std::deque<Notification> TakeAll();
  // After the window has handled what it took: true when more is waiting (the window must
  // wake again); otherwise the next Push wakes it.
  bool Settle();

 private:
  std::mutex lock_;
  std::deque<Notification> waiting_;
  bool wake_pending_ = false;
};
