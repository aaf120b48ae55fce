#include "hlavna/memo.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <vector>

QString BytesToDisplay(std::string_view bytes) {
  const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(raw);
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

namespace {

// Insertion runs in slices this long; input, painting and timers are served between them.
constexpr qint64 kSliceMs = 8;
// A batch is inserted whole; this bounds how far one can run past the slice's end.
constexpr qsizetype kMaxBatchChars = 16 * 1024;

}  // namespace

void MemoBatcher::Add(QPlainTextEdit* memo, std::string_view bytes) {
  if (pending_.empty() || pending_.back().memo != memo || pending_.back().lines.size() >= kMaxBatchChars) {
    pending_.push_back({memo, BytesToDisplay(bytes)});
  } else {
    Pending& batch = pending_.back();
    batch.lines += QChar('\n');
    batch.lines += BytesToDisplay(bytes);
  }
  ScheduleSlice();
}

void MemoBatcher::Flush() { InsertWhile([] { return true; }); }

void MemoBatcher::Replace(QPlainTextEdit* memo, std::string_view bytes) {
  std::erase_if(pending_, [memo](const Pending& batch) { return batch.memo == memo; });
  SetMemoText(memo, bytes);
}

void MemoBatcher::ScheduleSlice() {
  if (slice_scheduled_) return;
  slice_scheduled_ = true;
  QTimer::singleShot(0, owner_, [this] {
    slice_scheduled_ = false;
    QElapsedTimer clock;
    clock.start();
    InsertWhile([&clock] { return clock.elapsed() < kSliceMs; });
    if (!pending_.empty()) ScheduleSlice();
  });
}

void MemoBatcher::InsertWhile(const std::function<bool()>& more) {
  std::vector<QPlainTextEdit*> touched;
  while (!pending_.empty() && more()) {
    const Pending batch = std::move(pending_.front());
    pending_.pop_front();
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
