// A memo's whole text in and out as bytes, and lines added to a log.
#pragma once

#include <string>
#include <string_view>

class LogView;
class QPlainTextEdit;

// A memo's text as bytes, its lines joined by CR LF.
std::string MemoBytes(const QPlainTextEdit* memo);
std::string MemoBytes(const LogView* memo);

// Replaces a memo's whole text (no scroll).
void SetMemoText(QPlainTextEdit* memo, std::string_view bytes);
void SetMemoText(LogView* memo, std::string_view bytes);
// Adds `bytes` as a log's new last line(s); the log follows them while it is at its end.
void AddMemoLines(LogView* memo, std::string_view bytes);
