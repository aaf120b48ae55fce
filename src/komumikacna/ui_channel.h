// The one road from any thread to the window: a code and, for most codes, a text or a number.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "komumikacna/line_store.h"

namespace komumikacna {

// Codes of the window notification; the window's HandleNotify gives each its meaning.
enum NotifyCode : int {
  DiscoveryIdle = 10,
  DiscoveryBusy = 11,
  HttpServerIdle = 20,
  HttpServerBusy = 21,
  TrapServerIdle = 30,
  TrapServerBusy = 31,
  HttpGetIdle = 40,
  HttpGetBusy = 41,
  DeviceHostname = 100,
  DeviceSerial = 101,
  DeviceAddress = 102,
  PortPermissionDenied = 1013,
  LogPlain = 1024,
  LogStamped = 1025,
  TrapLogAdd = 1034,
  TrapLogSet = 1035,
  StatusText = 1050,
  DataSet = 1075,
  DataAdd = 1076,
  DataSize = 1077,
  PushLastData = 1080,
  PushLogAdd = 1081,
  PushSize = 1088,
  StartHttpServer = 1089,
  StartTrapServer = 1090,
  AutoStart = 2001,
};

// Receives notifications; the window implements it by queueing an event to itself.
// Deliver may be called from any thread and must not block.
class UiSink {
 public:
  virtual ~UiSink() = default;
  virtual void Deliver(int code, std::string text, std::int64_t number) = 0;
};

// A notification on its way to the window.
struct Notification {
  int code = 0;
  std::string text;
  std::int64_t number = 0;
  // A text that replaces a log's whole text may travel already split into lines, done on
  // the poster's thread so that the window's thread does no work that grows with its size.
  std::optional<LineStore> lines;
};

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

// The window's sink, null until the window exists. Setting it waits until no post is
// in flight, so a sink that has been replaced may be destroyed at once.
void SetMainWindowHandle(UiSink* sink);
UiSink* MainWindowHandle();

// "Log Debug messages": workers read it before each debug line.
inline std::atomic<bool> DebugLog{false};

// Posts a text; dropped without allocating while there is no window. The text travels
// whole, zero bytes included.
void PostUiText(std::string_view text, int code);
// Posts a text whose buffer is handed over, not copied: for a large text the poster is done
// with.
void PostUiTextTaken(std::string text, int code);
// Posts a code with a number payload (0 for codes without payload).
void PostUiCode(int code, std::int64_t number = 0);

// Posts a 1025 log line only while DebugLog is on.
void PostDebugLine(std::string_view text);

}  // namespace komumikacna
