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
