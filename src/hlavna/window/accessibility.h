// The window's own widgets as assistive technology reads them: their accessible-interface
// factories, installed once when the window is made (the widgets know nothing of them).
#pragma once

void InstallAccessibility();
