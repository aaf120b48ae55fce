#include "hlavna/memo.h"

#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTimer>

QString BytesToDisplay(std::string_view bytes) {
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
  if (utf8.hasError()) text = QString::fromLatin1(raw);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

char DecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  return point.size() == 1 && point.at(0).unicode() < 128 ? static_cast<char>(point.at(0).unicode())
                                                          : '.';
}

std::string DisplayToBytes(const QString& text) { return text.toUtf8().toStdString(); }

std::string MemoBytes(const QPlainTextEdit* memo) {
  QString text = memo->toPlainText();
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  return DisplayToBytes(text);
}

void SetMemoText(QPlainTextEdit* memo, std::string_view bytes) {
  memo->setPlainText(BytesToDisplay(bytes));
}

void MemoBatcher::Add(QPlainTextEdit* memo, std::string_view bytes) {
  if (pending_.empty() || pending_.back().memo != memo) {
    pending_.push_back({memo, QString(), 0});
  }
  Pending& batch = pending_.back();
  if (batch.count > 0) batch.lines += QChar('\n');
  batch.lines += BytesToDisplay(bytes);
  ++batch.count;
  if (++queued_ >= kMaxQueuedLines) {
    Flush();
  } else if (!flush_scheduled_) {
    flush_scheduled_ = true;
    QTimer::singleShot(0, owner_, [this] { Flush(); });
  }
}

void MemoBatcher::Flush() {
  flush_scheduled_ = false;
  queued_ = 0;
  std::vector<Pending> batches;
  batches.swap(pending_);
  std::vector<QPlainTextEdit*> touched;
  for (Pending& batch : batches) {
    if (batch.memo.isNull()) continue;
    batch.memo->appendPlainText(batch.lines);
    if (std::find(touched.begin(), touched.end(), batch.memo.data()) == touched.end()) {
      touched.push_back(batch.memo.data());
    }
  }
  for (QPlainTextEdit* memo : touched) {
    // After the insertion has been laid out, show the last line.
    QPointer<QPlainTextEdit> guarded(memo);
    QTimer::singleShot(0, memo, [guarded] {
      if (guarded) guarded->verticalScrollBar()->setValue(guarded->verticalScrollBar()->maximum());
    });
  }
}
