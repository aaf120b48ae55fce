/*
 * Moves memo text between widgets and bytes; an editor's text is decoded on the way in, while a
 * LogView receives the bytes as they are.
 */
#include "hlavna/logs/memo.h"

#include <QPlainTextEdit>

#include "hlavna/logs/display_text.h"
#include "hlavna/logs/log_view.h"

namespace {

std::string WithCrLf(QString text) {
  // Expects bare '\n' breaks: "a\nb" becomes "a\r\nb".
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  return DisplayToBytes(text);
}

}  // namespace

std::string MemoBytes(const QPlainTextEdit* memo) { return WithCrLf(memo->toPlainText()); }

std::string MemoBytes(const LogView* memo) { return WithCrLf(memo->toPlainText()); }

void SetMemoText(QPlainTextEdit* memo, std::string_view bytes) {
  memo->setPlainText(BytesToDisplay(bytes));
}

void SetMemoText(LogView* memo, std::string_view bytes) { memo->SetText(bytes); }

void AddMemoLines(LogView* memo, std::string_view bytes) { memo->AppendLines(bytes); }
