// The Settings menu's ticks that pages act on. The window owns the menu and keeps this up to
// date; pages read it when they act.
#pragma once

struct MenuSettings {
  // "Open WEB page with default creditials": device requests use the default login.
  bool default_credentials = false;
  // "Automatically get Model and Firmware": each device found is asked for them.
  bool auto_model_firmware = true;
};
