// The desktop's keyboard conventions for the main window, beyond what the controls do alone:
// Enter presses a focused push button as Space does, and Ctrl+Tab / Ctrl+PgDn (forward) and
// Ctrl+Shift+Tab / Ctrl+PgUp (back) switch pages wherever the focus is, a text edit included.
#pragma once

class QKeyEvent;
class QObject;
class QTabWidget;

// Handles `key`, sent to `receiver` in the window that holds `pages`; true when it was used
// (the receiver must then not see it).
bool HandleWindowKey(QObject* receiver, const QKeyEvent* key, QTabWidget* pages);
