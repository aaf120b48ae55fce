// Showing bytes in the window's memos and labels, and reading texts back as bytes.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class QPlainTextEdit;
class QObject;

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

// Replaces a memo's whole text (no scroll).
void SetMemoText(QPlainTextEdit* memo, std::string_view bytes);

// Adds lines to memos in batches: lines queued during one burst of notifications are
// inserted together, in order, and the memo scrolls to its end once. Adding line by line
// would stall the window under a flood of traps. The insertion itself is done in slices of
// a few milliseconds between turns of the event loop, so that the window stays responsive
// even while lines arrive faster than a memo can take them: they then wait here, in order.
class MemoBatcher {
 public:
  explicit MemoBatcher(QObject* owner) : owner_(owner) {}
  // Queues `bytes` as the memo's new last line(s); shown by the next slice.
  void Add(QPlainTextEdit* memo, std::string_view bytes);
  // Inserts every queued line now.
  void Flush();
  // Replaces a memo's whole text (no scroll). Lines still queued for it are dropped: they
  // belonged to the old text and must not land after the new one. Other memos keep theirs.
  void Replace(QPlainTextEdit* memo, std::string_view bytes);

 private:
  struct Pending {
    QPointer<QPlainTextEdit> memo;
    QString lines;
  };
  // Inserts the next slice at the next turn of the event loop, unless one is due already.
  void ScheduleSlice();
  // Inserts batches in order while `more` says so, then scrolls the memos they went to.
  void InsertWhile(const std::function<bool()>& more);

  QObject* owner_;
  std::deque<Pending> pending_;
  bool slice_scheduled_ = false;
};
