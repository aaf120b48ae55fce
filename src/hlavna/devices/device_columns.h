// The devices table's columns, in their order on screen.
#pragma once

enum DeviceColumn : int {
  kNumberColumn,
  kHostnameColumn,
  kSerialColumn,
  kAddressColumn,
  kModelColumn,
  kFirmwareColumn,
  kDeviceColumnCount,
};
// The last column: the one that widens with the window, and where copied rows end.
constexpr int kLastDeviceColumn = kDeviceColumnCount - 1;
