/*
 * Converts between bytes and shown text for the memos, and supplies the log font and decimal
 * separator.
 */
#include "hlavna/memo.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QStringDecoder>

#include "hlavna/log_view.h"

QString BytesToDisplay(std::string_view bytes) {
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // later call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
  // One invalid byte switches the whole text to Latin-1, so a valid two-byte character elsewhere
  // in it then shows as two characters.
  if (utf8.hasError()) text = QString::fromLatin1(raw);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QFont LogFont() {
  QFont font(QStringLiteral("Lucida Console"), 8);
  font.setStyleHint(QFont::Monospace);
  return font;
}

char DecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  // A comma is passed on as it is; a longer or non-ASCII separator would not fit the char and
  // becomes '.'.
  return point.size() == 1 && point.at(0).unicode() < 128 ? static_cast<char>(point.at(0).unicode())
                                                          : '.';
}

std::string DisplayToBytes(const QString& text) { return text.toUtf8().toStdString(); }

namespace {

std::string WithCrLf(QString text) {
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
