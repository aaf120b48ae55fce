/*
 * Hands notifications from any thread to the window's sink and keeps the queue the window empties.
 * Each post calls Deliver with the sink lock held shared, so Deliver must not call
 * SetMainWindowHandle: that would wait for its own thread. NotifyQueue has a separate lock and
 * does not touch the sink.
 */
#include "komumikacna/ui_channel.h"

#include <mutex>
#include <shared_mutex>

namespace komumikacna {
namespace {

// Posters hold the lock shared; replacing the sink takes it exclusively, so the old sink
// is never used after SetMainWindowHandle returns.
std::shared_mutex& SinkLock() {
  // Made on first use, so it is ready even for a post during static initialisation.
  static std::shared_mutex lock;
  return lock;
}
UiSink* g_sink = nullptr;

}  // namespace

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
  // Looking and clearing the flag share one lock: a concurrent Push is either seen here or finds
  // the flag off and asks for a wake-up.
  if (!waiting_.empty()) return true;
  wake_pending_ = false;
  return false;
}

void SetMainWindowHandle(UiSink* sink) {
  std::unique_lock guard(SinkLock());
  g_sink = sink;
}

UiSink* MainWindowHandle() {
  std::shared_lock guard(SinkLock());
  return g_sink;
}

void PostUiText(std::string_view text, int code) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->Deliver(code, std::string(text), 0);
}

void PostUiTextTaken(std::string text, int code) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->Deliver(code, std::move(text), 0);
}

void PostUiCode(int code, std::int64_t number) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->Deliver(code, std::string(), number);
}

void PostDebugLine(std::string_view text) {
  if (DebugLog.load(std::memory_order_relaxed)) PostUiText(text, LogStamped);
}

}  // namespace komumikacna
