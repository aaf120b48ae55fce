/*
 * Searches a log for the text in the find bar and moves the view's selection among the matches. A
 * new text or case setting starts a numbered search on a worker thread, which hands over batches
 * of (line, count) under a lock; a timer and queued calls on the window's thread move them into
 * match_lines_ and before_. Those two lists drive stepping, the count shown and the filtered view.
 * Where the matches lie within a line is not stored but found again when needed. The document is
 * held while the worker reads it, so the search has to be finished off before the lines are
 * released.
 */
#include "hlavna/logs/log_find.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "hlavna/logs/display_text.h"
#include "hlavna/logs/log_find_bar.h"
#include "hlavna/logs/log_lines.h"
#include "hlavna/logs/log_view.h"

using text::LineStore;

namespace {
// How often the count and the progress are shown while the worker searches.
constexpr int kProgressMs = 30;
// Lines with matches added per turn of the event loop.
constexpr std::size_t kCollectSlice = 20000;
}  // namespace

void LogFind::Attach(LogView* view) {
  // Opening makes the find if the view has none, while a step on a view that was never searched
  // does nothing.
  connect(view, &LogView::findWanted, view, [view] { For(view)->Open(); });
  connect(view, &LogView::findStepWanted, view, [view](bool forward) {
    if (LogFind* find = Of(view)) find->Step(forward);
  });
}

LogFind* LogFind::Of(const LogView* view) {
  return view->findChild<LogFind*>(QString(), Qt::FindDirectChildrenOnly);
}

LogFind* LogFind::For(LogView* view) {
  LogFind* find = Of(view);
  return find != nullptr ? find : new LogFind(view);
}

LogFind::LogFind(LogView* view)
    : QObject(view),
      view_(view),
      lines_(&view->Document()),
      bar_(new LogFindBar(view)),
      filtered_(lines_->Store()) {
  // The search reads the view's lines on its thread: it ends before they go.
  connect(view_, &LogView::closing, this, &LogFind::StopWorker);
  bar_->hide();
  view_->SetBottomWidget(bar_);
  QWidget::setTabOrder(view_, bar_->text);
  QWidget* previous = bar_->text;
  for (QWidget* next : std::initializer_list<QWidget*>{bar_->previous, bar_->next, bar_->matchCase,
                                                       bar_->onlyMatching, bar_->close}) {
    QWidget::setTabOrder(previous, next);
    previous = next;
  }
  progress_.setInterval(kProgressMs);
  connect(&progress_, &QTimer::timeout, this, [this] { Collect(false); });
  // A new text asks for its first match to be selected; the case box searches again without asking
  // for that.
  connect(bar_->text, &QLineEdit::textChanged, this, [this] {
    select_first_ = true;
    Restart();
  });
  connect(bar_->matchCase, &QCheckBox::toggled, this, [this] { Restart(); });
  connect(bar_->onlyMatching, &QCheckBox::toggled, this, &LogFind::SetFiltering);
  connect(bar_, &LogFindBar::step, this, &LogFind::Step);
  connect(bar_, &LogFindBar::closeRequested, this, &LogFind::Close);
  connect(view_, &LogView::selectionChanged, this, &LogFind::ShowCount);
  // Marks are worked out line by line from the matcher, so they do not wait for the search to
  // reach a line.
  view_->SetHighlights([this](std::size_t line) { return ShownMatches(line); });
  connect(lines_, &LogLines::aboutToReset, this, &LogFind::BeforeReset);
  connect(lines_, &LogLines::reset, this, &LogFind::Restart);
  connect(lines_, &LogLines::linesAppended, this, &LogFind::LinesAppended);
}

LogFind::~LogFind() { StopWorker(); }

const LineStore& LogFind::Whole() const { return lines_->Store(); }

void LogFind::Open() {
  bar_->show();
  bar_->text->setFocus(Qt::ShortcutFocusReason);
  bar_->text->selectAll();
  ShowCount();
}

void LogFind::Close() {
  bar_->hide();
  view_->setFocus(Qt::OtherFocusReason);
}

// A joinable worker_ is what Searching() reports, so this also ends the searching state. The join
// waits until the worker next reports progress and sees the stop request.
void LogFind::StopWorker() {
  if (!worker_.joinable()) return;
  worker_.request_stop();
  worker_.join();
  worker_ = std::jthread();
  progress_.stop();
}

void LogFind::WorkerEnded(std::size_t search) {
  // A worker may have posted its end just before a restart. If search 4 posted it and search 5 is
  // now current, the notice is dropped.
  if (search != search_) return;
  worker_ended_ = true;
  Collect(true);
}

bool LogFind::OnCurrentMatch() const {
  const LogView::Position from = std::min(view_->Anchor(), view_->Caret());
  return view_->HasSelection() && current_ > 0 && current_at_.first == from.line &&
         current_at_.second == from.index;
}

void LogFind::Restart() {
  StopWorker();
  // The match selected was the old search's: the caret stays where it began, so that the new
  // search goes on from there, but nothing of the old text stays marked.
  if (OnCurrentMatch()) {
    const LogView::Position from = std::min(view_->Anchor(), view_->Caret());
    // With the selection gone, Step accepts a match that begins exactly at the caret, so
    // lengthening the text can select the same place again.
    view_->Select(from, from);
  }
  view_->viewport()->update();  // the matches found are marked anew
  // From here on, calls still queued by the old search no longer match the number and do nothing.
  ++search_;
  worker_ended_ = false;
  taken_.clear();
  taken_next_ = 0;
  match_lines_.clear();
  before_.clear();
  total_ = 0;
  current_ = 0;
  searched_to_ = 0;
  found_.reset();
  matcher_ = text::LineMatcher(DisplayToBytes(bar_->text->text()), bar_->matchCase->isChecked());
  if (filtering_) filter_when_done_ = true;
  // With nothing to search for there is no worker, so the finishing steps of Collect run at once
  // on empty lists.
  if (matcher_.Empty()) {
    Collect(true);
    return;
  }
  found_ = std::make_shared<Found>();
  lines_->Hold();  // until the search ends: the worker reads the store
  const LineStore* store = &Whole();
  // The worker has its own copy of the matcher and a share in Found, so the window can replace or
  // drop its own.
  worker_ = std::jthread(
      [this, store, matcher = matcher_, found = found_, search = search_](std::stop_token stop) {
        // Lines found are handed over a slice at a time, not one by one under the lock.
        Batch batch;
        // Moved, never copied: no memory is touched under the lock the window waits on.
        const auto hand_over = [&found, &batch] {
          // Collect reads the first entry of a batch without checking, so an empty batch must not
          // be queued.
          if (batch.empty()) return;
          const std::lock_guard guard(found->lock);
          found->batches.push_back(std::move(batch));
          batch = Batch();
        };
        const bool ended = matcher.FindLines(
            *store, 0,
            [&batch](std::size_t line, std::size_t count) { batch.emplace_back(line, count); },
            [&](std::size_t done) {
              hand_over();
              found->bytes_done = done;
              return !stop.stop_requested();
            });
        // Hands over what was found since the last progress report. It must come before the end is
        // posted, because the final Collect drops found_.
        hand_over();
        if (ended)
          QMetaObject::invokeMethod(
              this, [this, search] { WorkerEnded(search); }, Qt::QueuedConnection);
      });
  progress_.start();
  ShowCount();
}

void LogFind::Collect(bool ended) {
  if (found_) {
    // The lock covers just the moving of whole batches; their lines are added after it is
    // released.
    const std::lock_guard guard(found_->lock);
    for (Batch& batch : found_->batches) taken_.push_back(std::move(batch));
    found_->batches.clear();
  }
  // With 50,000 lines waiting, three turns add 20,000, 20,000 and 10,000.
  for (std::size_t added = 0; added < kCollectSlice && !taken_.empty(); ++added) {
    const auto [line, count] = taken_.front()[taken_next_];
    AddMatches(line, count);
    if (++taken_next_ == taken_.front().size()) {
      taken_.pop_front();
      taken_next_ = 0;
    }
  }
  const bool all_taken = taken_.empty();
  // Happens once, in the first turn that has a match, without waiting for the search to end.
  if (select_first_ && total_ > 0) {
    select_first_ = false;
    if (!filtering_) Step(true);
  }
  if (!ended || !all_taken) {
    ShowCount();
    if (!all_taken && !collect_queued_) {
      collect_queued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this, search = search_] {
            collect_queued_ = false;
            // Uses worker_ended_ as it is now, since the worker may have ended after this turn was
            // queued.
            if (search == search_) Collect(worker_ended_);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  if (worker_.joinable()) worker_.join();
  worker_ = std::jthread();
  progress_.stop();
  found_.reset();
  // Set while the lines are still held, and with the worker gone, so that what Release lets in
  // counts as new and SearchNewLines does not turn it away.
  searched_to_ = Whole().LineCount();
  if (filter_when_done_) {
    filter_when_done_ = false;
    ShowOnlyMatching();
  }
  lines_->Release();  // what was added meanwhile, now shown and searched
  ShowCount();
  view_->viewport()->update();
}

void LogFind::AddMatches(std::size_t line, std::size_t count) {
  match_lines_.push_back(line);
  before_.push_back(total_);
  total_ += count;
}

void LogFind::LinesAppended() {
  if (!filtering_) {
    // Several additions in one turn of the event loop share one queued search.
    if (!new_lines_due_ && !matcher_.Empty()) {
      new_lines_due_ = true;
      QMetaObject::invokeMethod(this, &LogFind::SearchNewLines, Qt::QueuedConnection);
    }
    return;
  }
  SearchNewLines();
}

void LogFind::SearchNewLines() {
  new_lines_due_ = false;
  if (Searching() || matcher_.Empty()) return;
  const LineStore& whole = Whole();
  // The last line searched again: an empty log's first text replaces its one empty line.
  const std::size_t first = searched_to_ > 0 ? searched_to_ - 1 : 0;
  if (!match_lines_.empty() && match_lines_.back() >= first) {
    total_ = before_.back();
    match_lines_.pop_back();
    before_.pop_back();
  }
  matcher_.FindLines(
      whole, first, [this](std::size_t line, std::size_t count) { AddMatches(line, count); },
      [](std::size_t) { return true; });
  searched_to_ = whole.LineCount();
  // A last line that matched before and still does is already in the filter, so only the surplus
  // is added: with 12 shown and 15 matching, entries 12 to 14.
  if (filtering_ && match_lines_.size() > filtered_.Shown()) {
    const std::size_t first_new = filtered_.Shown();
    for (std::size_t i = first_new; i < match_lines_.size(); ++i) filtered_.Add(match_lines_[i]);
    view_->SourceGrew(first_new);
  }
  ShowCount();
}

void LogFind::BeforeReset() {
  StopWorker();
  if (filtering_) view_->ShowSource(&filtered_, [this] { filtered_.Clear(); });
}

void LogFind::SetFiltering(bool on) {
  if (on == filtering_) return;
  // Read before StopWorker, which makes Searching() false. A search cut short here starts again
  // from the beginning.
  const bool was_searching = Searching();
  StopWorker();
  if (on) {
    ShowOnlyMatching();
  } else {
    ShowWhole();
  }
  if (was_searching) Restart();
}

void LogFind::ShowOnlyMatching() {
  // Read before the source changes, while the caret still counts lines of the old source.
  const std::size_t caret_line = view_->Caret().line;
  const bool was_filtering = filtering_;
  filtering_ = true;
  view_->ShowSource(&filtered_, [this] {
    filtered_.Clear();
    for (const std::size_t line : match_lines_) filtered_.Add(line);
  });
  if (!was_filtering) {  // at the first matching line from where the caret was
    const std::size_t line = filtered_.ShownLineFrom(caret_line);
    view_->Select({line, 0}, {line, 0});
  }
  ShowCount();
}

void LogFind::ShowWhole() {
  const LogView::Position caret = view_->Caret();
  const std::size_t line = filtered_.StoreLine(caret.line);
  filtering_ = false;
  view_->ShowSource(nullptr, [this] { filtered_.Clear(); });
  view_->Select({line, caret.index}, {line, caret.index});
  ShowCount();
}

std::size_t LogFind::ShownLine(std::size_t i) const { return filtering_ ? i : match_lines_[i]; }

std::vector<std::pair<int, int>> LogFind::ShownMatches(std::size_t shown_line) const {
  std::vector<std::pair<int, int>> shown;
  if (matcher_.Empty()) return shown;
  const text::Line line = view_->Source().LineAt(shown_line);
  for (const text::LineMatch& match : matcher_.FindInLine(line)) {
    // Matches come as byte offsets, the view counts characters. In the UTF-8 line "é=ab", "ab" is
    // at byte 3 but index 2.
    const int index = text::ShownIndex(line, match.offset);
    shown.emplace_back(index, text::ShownIndex(line, match.offset + match.length) - index);
  }
  return shown;
}

void LogFind::Step(bool forward) {
  if (match_lines_.empty()) return;
  const LogView::Position from = std::min(view_->Anchor(), view_->Caret());
  // With a selection, a match at its very start is passed over. For matches at 1, 4 and 9 and a
  // selection from 4, forward goes to 9 and back to 1; a bare caret at 4 goes forward to 4.
  const bool strict = view_->HasSelection();
  const std::size_t count =
      filtering_ ? std::min(match_lines_.size(), view_->LineCount()) : match_lines_.size();
  // The first line with matches at or after the selection.
  std::size_t low = 0, high = count;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (ShownLine(middle) < from.line)
      low = middle + 1;
    else
      high = middle;
  }
  if (forward) {
    // Two lines are enough: the selection's own line may have no match after it, but any match on
    // the next one lies beyond.
    for (std::size_t i = low; i < count && i <= low + 1; ++i) {
      const auto matches = ShownMatches(ShownLine(i));
      for (std::size_t k = 0; k < matches.size(); ++k) {
        const int index = matches[k].first;
        if (ShownLine(i) > from.line || index > from.index || (!strict && index == from.index)) {
          Select(i, k);
          return;
        }
      }
    }
    Select(0, 0);  // wrapped round to the start
    return;
  }
  if (low < count && ShownLine(low) == from.line) {
    const auto matches = ShownMatches(from.line);
    // The test comes before the decrement, so the unsigned k ends the loop at 0 instead of
    // wrapping.
    for (std::size_t k = matches.size(); k-- > 0;) {
      if (matches[k].first < from.index) {
        Select(low, k);
        return;
      }
    }
  }
  const std::size_t i = low > 0 ? low - 1 : count - 1;  // wrapped round to the end
  Select(i, ShownMatches(ShownLine(i)).size() - 1);
}

void LogFind::Select(std::size_t i, std::size_t k) {
  const auto matches = ShownMatches(ShownLine(i));
  // Also catches the huge k that Step's size() - 1 gives when a line has no matches.
  if (k >= matches.size()) return;
  const std::size_t line = ShownLine(i);
  // The number counts from 1: with 2 matches before this line, its second match (k = 1) is number
  // 4.
  current_ = before_[i] + k + 1;
  // Set before the view selects, because its selectionChanged runs ShowCount, which compares the
  // selection with this place.
  current_at_ = {line, matches[k].first};
  view_->Select({line, matches[k].first}, {line, matches[k].first + matches[k].second});
  ShowCount();
}

void LogFind::ShowCount() {
  QString shown;
  if (matcher_.Empty()) {
    shown = QString();
  } else if (OnCurrentMatch()) {
    shown = tr("%1 of %2").arg(current_).arg(total_);
  } else if (total_ == 0 && !Searching()) {
    shown = tr("No matches");
  } else {
    shown = total_ == 1 ? tr("1 match") : tr("%1 matches").arg(total_);
  }
  if (Searching()) {
    // At least 1, so that an empty log does not divide by zero. 150 of 600 bytes done shows 25%.
    const std::size_t bytes = std::max<std::size_t>(1, Whole().ByteCount());
    const std::size_t done = found_ ? found_->bytes_done.load() : 0;
    shown += tr(" (searching, %1%)").arg(std::min<std::size_t>(100, done * 100 / bytes));
  }
  bar_->count->setText(shown);
}
