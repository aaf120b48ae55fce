// Showing bytes in the window's memos and labels, and reading texts back as bytes.
#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <string_view>

class LogView;
class QPlainTextEdit;

// Bytes that are valid UTF-8 show as UTF-8, any other as Latin-1 (one character per byte,
// so no byte disappears); CR LF and LF become line breaks.
QString BytesToDisplay(std::string_view bytes);
// The logs' font: "Lucida Console" 8, or the system's monospace font where it is missing.
QFont LogFont();

// The user's decimal separator for numbers the core formats ("." when it is not one ASCII
// character).
char DecimalSeparator();
// A text typed by the user as the bytes to send (UTF-8).
std::string DisplayToBytes(const QString& text);
// A memo's text as bytes, its lines joined by CR LF.
std::string MemoBytes(const QPlainTextEdit* memo);
std::string MemoBytes(const LogView* memo);

// Replaces a memo's whole text (no scroll).
void SetMemoText(QPlainTextEdit* memo, std::string_view bytes);
void SetMemoText(LogView* memo, std::string_view bytes);
// Adds `bytes` as a log's new last line(s) and scrolls to its end.
void AddMemoLines(LogView* memo, std::string_view bytes);
