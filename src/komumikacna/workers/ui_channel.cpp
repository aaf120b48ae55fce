/*
 * Carries notifications from any thread to the one registered sink, or drops them when there is
 * none. Posters share the lock for the whole of Deliver, so they do not hold each other up, while
 * SetMainWindowHandle waits for them to finish. A sink must therefore not call SetMainWindowHandle
 * from inside Deliver, as it would wait for itself.
 */
#include "komumikacna/workers/ui_channel.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace komumikacna {
namespace {

// Posters hold the lock shared; replacing the sink takes it exclusively, so the old sink
// is never used after SetMainWindowHandle returns.
std::shared_mutex& SinkLock() {
  // Built on first use, so a post made during static initialisation still finds a lock.
  static std::shared_mutex lock;
  return lock;
}
UiSink* g_sink = nullptr;

}  // namespace

void SetMainWindowHandle(UiSink* sink) {
  std::unique_lock guard(SinkLock());
  g_sink = sink;
}

UiSink* MainWindowHandle() {
  std::shared_lock guard(SinkLock());
  return g_sink;
}

void PostUiText(std::string_view text, NotifyCode code, Payload payload) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->Deliver(code, std::string(text), std::move(payload));
}

void PostUiTextTaken(std::string text, NotifyCode code) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->Deliver(code, std::move(text), {});
}

void UiSink::DeliverLines(NotifyCode code, text::LineStore lines) {
  std::string bytes;
  bytes.reserve(lines.ByteCount());
  lines.ForEachPiece([&bytes](std::string_view piece) {
    bytes += piece;
    return true;
  });
  Deliver(code, std::move(bytes), {});
}

void PostUiLines(text::LineStore lines, NotifyCode code) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->DeliverLines(code, std::move(lines));
}

void PostUiCode(NotifyCode code, Payload payload) {
  std::shared_lock guard(SinkLock());
  if (g_sink != nullptr) g_sink->Deliver(code, std::string(), std::move(payload));
}

void PostDebugLine(std::string_view text) {
  // Relaxed order is enough because the flag guards no other data.
  if (DebugLog.load(std::memory_order_relaxed)) PostUiText(text, NotifyCode::LogStamped);
}

}  // namespace komumikacna
