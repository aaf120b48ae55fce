// Showing bytes in the window's memos and labels, and reading texts back as bytes.
#pragma once

#include <QPointer>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;
class QObject;

// Bytes that are valid UTF-8 show as UTF-8, any other as Latin-1 (one character per byte,
// so no byte disappears); CR LF and LF become line breaks.
QString BytesToDisplay(std::string_view bytes);
// The user's decimal separator for numbers the core formats ("." when it is not one ASCII
// character).
char DecimalSeparator();
// A text typed by the user as the bytes to send (UTF-8).
std::string DisplayToBytes(const QString& text);
// A memo's text as bytes, its lines joined by CR LF.
std::string MemoBytes(const QPlainTextEdit* memo);

// Replaces a memo's whole text (no scroll).
void SetMemoText(QPlainTextEdit* memo, std::string_view bytes);

// Adds lines to memos in batches: lines queued during one burst of notifications are
// inserted together, in order, and the memo scrolls to its end once. Adding line by line
// would stall the window under a flood of traps.
class MemoBatcher {
 public:
  explicit MemoBatcher(QObject* owner) : owner_(owner) {}
  // Queues `bytes` as the memo's new last line(s); shown at the next flush.
  void Add(QPlainTextEdit* memo, std::string_view bytes);
  // Inserts every queued line now (also before anything replaces a memo's text).
  void Flush();

 private:
  static constexpr std::size_t kMaxQueuedLines = 2000;
  struct Pending {
    QPointer<QPlainTextEdit> memo;
    QString lines;
    std::size_t count = 0;
  };
  QObject* owner_;
  std::vector<Pending> pending_;
  std::size_t queued_ = 0;
  bool flush_scheduled_ = false;
};
