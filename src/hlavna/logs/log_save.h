// "Save As..." of a log: the lines shown, their bytes exactly as held, to a file the user names.
#pragma once

#include <QString>
#include <functional>

#include "text/line_source.h"

class QWidget;

// Asks for the file to save to; an empty name when the user cancels.
using SaveNameChooser = std::function<QString(QWidget* parent)>;
// Replaces the standard file dialog (tests); an empty chooser brings the dialog back.
void SetSaveNameChooser(SaveNameChooser chooser);

// Writes `lines` to `path` through a temporary file beside it that is renamed when complete,
// so a failed write leaves nothing half-written under that name. Returns the reason it
// failed, or an empty text.
QString WriteLines(const text::LineSource& lines, const QString& path);

// Asks for a name and saves `lines` there; a failure is told in the status bar and the log.
void SaveLinesAs(QWidget* parent, const text::LineSource& lines);
