#include "hlavna/logs/log_lines.h"

#include <QThreadPool>
#include <memory>

namespace {

// Handing back hundreds of MiB takes tens of milliseconds: a text this large is let go on a
// thread of its own rather than the window's.
constexpr std::size_t kReleaseElsewhereBytes = std::size_t{16} << 20;

}  // namespace

LogLines::LogLines(QObject* parent) : QObject(parent) {}

void LogLines::SetLines(text::LineStore lines) {
  emit aboutToReset();
  held_ = false;
  waiting_.clear();
  if (store_.ByteCount() >= kReleaseElsewhereBytes) {
    QThreadPool::globalInstance()->start(
        [old = std::make_shared<text::LineStore>(std::move(store_))] {});
  }
  store_ = std::move(lines);
  emit reset();
}

void LogLines::Append(std::string_view bytes) {
  if (held_) {
    waiting_.emplace_back(bytes);
    return;
  }
  const std::size_t first = store_.Empty() ? 0 : store_.LineCount();
  store_.Append(bytes);
  emit linesAppended(first, store_.LineCount() - first);
}

void LogLines::Release() {
  held_ = false;
  if (waiting_.empty()) return;
  std::vector<std::string> waiting;
  waiting.swap(waiting_);
  const std::size_t first = store_.Empty() ? 0 : store_.LineCount();
  for (const std::string& bytes : waiting) store_.Append(bytes);
  emit linesAppended(first, store_.LineCount() - first);
}
