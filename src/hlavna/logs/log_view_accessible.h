// LogView as assistive technology meets it: a read-only multi-line text, presented as a
// read-only text edit presents itself, with Qt's accessible text interface over the log.
#pragma once

// Registers LogView's accessibility factory; calls after the first do nothing.
void InstallLogViewAccessibility();
