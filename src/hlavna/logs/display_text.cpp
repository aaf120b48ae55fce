#include "hlavna/logs/display_text.h"

#include <QLocale>
#include <QStringDecoder>

QString DecodeLine(const text::Line& line) {
  const auto size = static_cast<qsizetype>(line.bytes.size());
  if (!line.utf8) return QString::fromLatin1(line.bytes.data(), size);
  // A byte order mark starting a line is a character of it, as the line store counts it
  // (QString::fromUtf8 would drop it).
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return utf8.decode(QByteArrayView(line.bytes.data(), size));
}

QString BytesToDisplay(std::string_view bytes) {
  const text::LineStore lines{std::string(bytes)};
  QString shown;
  for (std::size_t line = 0; line < lines.LineCount(); ++line) {
    if (line > 0) shown += QLatin1Char('\n');
    shown += DecodeLine(lines.LineAt(line));
  }
  return shown;
}

std::string DisplayToBytes(const QString& text) { return text.toUtf8().toStdString(); }

char DecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.size() == 1 && point.at(0).unicode() < 128 ? static_cast<char>(point.at(0).unicode())
                                                          : '.';
}
