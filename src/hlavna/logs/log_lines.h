// A log's lines as a document: the one LineStore of a log, changed only here, and the signals
// that tell its views and its find bar what changed.
#pragma once

#include <QObject>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/line_store.h"

class LogLines : public QObject {
  Q_OBJECT

 public:
  explicit LogLines(QObject* parent = nullptr);

  const text::LineStore& Store() const { return store_; }

  // Replaces the whole text. Lines still waiting to be added are dropped (they came before
  // the text that replaces them), and a hold ends: whoever reads the store stops at
  // aboutToReset.
  void SetLines(text::LineStore lines);
  // Adds `bytes` as the new last line(s), at once or, while the log is held, when let go.
  void Append(std::string_view bytes);

  // While held the store holds still, for a search reading it on another thread; lines added
  // meanwhile wait and are added when it is let go.
  void Hold() { held_ = true; }
  void Release();
  bool Held() const { return held_; }

 signals:
  // Before and after the whole text is replaced.
  void aboutToReset();
  void reset();
  // Lines from `first` on are new: `count` lines, up to the end. `first` is the old last
  // line's successor, or 0 when the text was empty (its one empty line is replaced).
  void linesAppended(std::size_t first, std::size_t count);

 private:
  text::LineStore store_;
  bool held_ = false;
  std::vector<std::string> waiting_;
};
