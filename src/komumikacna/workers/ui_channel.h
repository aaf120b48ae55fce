// The one road from any thread to the window: a code and, for most codes, a text or a small
// typed payload.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/line_store.h"

namespace komumikacna {

// Codes of the window notification; the window passes each to the page it concerns.
enum class NotifyCode : int {
  DiscoveryIdle = 10,
  DiscoveryBusy = 11,
  HttpServerIdle = 20,
  HttpServerBusy = 21,
  TrapServerIdle = 30,
  TrapServerBusy = 31,
  HttpGetIdle = 40,
  HttpGetBusy = 41,
  ModbusIdle = 50,  // a Modbus send has ended
  SnmpIdle = 60,    // an SNMP Get or Set has ended
  WalkIdle = 61,    // an SNMP Walk has ended
  WatchPollerIdle = 70,  // the Watch page's poller has ended
  DeviceHostname = 100,
  DeviceSerial = 101,
  DeviceAddress = 102,
  // A model and firmware query: its cells (payload: the row's DeviceRowTicket), and its end.
  ModelFirmwareIdle = 103,
  DeviceModel = 104,
  DeviceFirmware = 105,
  PortPermissionDenied = 1013,
  LogPlain = 1024,
  LogStamped = 1025,
  TrapLogAdd = 1034,
  TrapLogSet = 1035,
  ModbusLogAdd = 1040,
  SnmpLogAdd = 1045,
  WalkRows = 1046,  // rows an SNMP Walk found (payload: TextRows)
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

// What a notification carries besides its text, for the codes that need a value.
// DataSize: the bytes of the reply read so far.
struct ByteSize {
  std::int64_t bytes = 0;
  bool operator==(const ByteSize&) const = default;
};
// PushSize: the bytes of a push, still arriving or complete (answered).
struct PushProgress {
  std::int64_t bytes = 0;
  bool complete = false;
  bool operator==(const PushProgress&) const = default;
};
// DeviceModel, DeviceFirmware: the devices-table row a model query was asked for, and the
// discovery run that row belongs to (an answer for an earlier run is dropped).
struct DeviceRowTicket {
  std::int64_t discovery = 0;
  int row = 0;
  bool operator==(const DeviceRowTicket&) const = default;
};
// WalkRows: rows of a table, each its cells' texts, in order.
struct TextRows {
  std::vector<std::vector<std::string>> rows;
  bool operator==(const TextRows&) const = default;
};
using Payload = std::variant<std::monostate, ByteSize, PushProgress, DeviceRowTicket, TextRows>;

// Receives notifications; the window implements it by queueing an event to itself.
// Deliver may be called from any thread and must not block.
class UiSink {
 public:
  virtual ~UiSink() = default;
  virtual void Deliver(NotifyCode code, std::string text, Payload payload) = 0;
  // A text already split into lines (by a worker, as it arrived); by default delivered as
  // its bytes.
  virtual void DeliverLines(NotifyCode code, text::LineStore lines);
};

// The window's sink, null until the window exists. Setting it waits until no post is
// in flight, so a sink that has been replaced may be destroyed at once.
void SetMainWindowHandle(UiSink* sink);
UiSink* MainWindowHandle();

// "Log Debug messages": workers read it before each debug line.
inline std::atomic<bool> DebugLog{false};

// Posts a text, with a payload for the codes that carry both; dropped without allocating while
// there is no window. The text travels whole, zero bytes included.
void PostUiText(std::string_view text, NotifyCode code, Payload payload = {});
// Posts a text whose buffer is handed over, not copied: for a large text the poster is done
// with.
void PostUiTextTaken(std::string text, NotifyCode code);
// Posts a text already split into lines, for a code whose text replaces a log's text.
void PostUiLines(text::LineStore lines, NotifyCode code);
// Posts a code, with its payload for the codes that carry one.
void PostUiCode(NotifyCode code, Payload payload = {});

// Posts a time-stamped log line, only while DebugLog is on.
void PostDebugLine(std::string_view text);

}  // namespace komumikacna
