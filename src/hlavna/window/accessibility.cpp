/*
 * Runs the accessibility installers of the log view, the device table and the trend view.
 */
#include "hlavna/window/accessibility.h"

#include "hlavna/devices/device_table_accessible.h"
#include "hlavna/logs/log_view_accessible.h"
#include "hlavna/watch/trend_view_accessible.h"

void InstallAccessibility() {
  InstallLogViewAccessibility();
  InstallDeviceTableAccessibility();
  InstallTrendViewAccessibility();
}
