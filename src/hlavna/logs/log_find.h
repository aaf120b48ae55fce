// Find and filter in a log: the search behind a LogView's find bar. The whole log is searched
// on a thread of its own (the log's document is held still meanwhile: lines added wait, then
// are shown and searched); lines added later are searched on the window's thread as they
// come, at the cost of their own bytes. It hears of them from the document, as the view
// does. With "Only matching lines" it hands the view its filter of the log (filtered_lines.h)
// to show instead of the whole log.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "text/filtered_lines.h"
#include "text/line_search.h"
#include "text/line_store.h"

class LogFindBar;
class LogLines;
class LogView;

class LogFind : public QObject {
  Q_OBJECT

 public:
  // Gives `view` its find: Ctrl+F, "Find..." and F3 reach it, and it is made when first asked
  // for (a child of the view, beside its text; the view knows nothing of it).
  static void Attach(LogView* view);
  // The find of `view`, made now when it has none.
  static LogFind* For(LogView* view);
  ~LogFind() override;

  LogFindBar* Bar() const { return bar_; }
  // Shows the bar with its text selected and the focus in it.
  void Open();
  // Hides the bar and gives the focus back to the log.
  void Close();
  // Selects the next (or previous) match after the selection, wrapping at the ends.
  void Step(bool forward);

  std::size_t MatchCount() const { return total_; }
  bool Searching() const { return worker_.joinable(); }
  bool Filtering() const { return filtering_; }
  // The whole log, also while only the matching lines are shown.
  const text::LineStore& Whole() const;

 private:
  // Finds in the view's document, shown by the view.
  explicit LogFind(LogView* view);
  // The find `view` has, or none.
  static LogFind* Of(const LogView* view);

  // Lines with matches and how many each: (line, matches).
  using Batch = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Found {
    std::mutex lock;
    std::vector<Batch> batches;
    std::atomic<std::size_t> bytes_done{0};
  };

  // The text or the case changed: everything is searched again.
  void Restart();
  void StopWorker();
  // Takes what the worker has found so far, a slice per turn; once it has ended and all is
  // taken, catches up on what waited.
  void Collect(bool ended);
  // The worker of search `search` has ended (ignored when a newer search has started since).
  void WorkerEnded(std::size_t search);
  // The document's changes. Before a new text the search stops and the filter, when on, shows
  // none until the new text's matching lines are found.
  void BeforeReset();
  void LinesAppended();
  // Lines added since the last search, searched here.
  void SearchNewLines();
  void AddMatches(std::size_t line, std::size_t count);
  void SetFiltering(bool on);
  // The view shows the lines with matches (again), or the whole log at the caret's line.
  void ShowOnlyMatching();
  void ShowWhole();
  // The shown line of the i-th line with matches.
  std::size_t ShownLine(std::size_t i) const;
  // The i-th line with matches: its matches as (index, length) in the line as shown.
  std::vector<std::pair<int, int>> ShownMatches(std::size_t shown_line) const;
  void Select(std::size_t i, std::size_t k);
  // Whether the selection is the match selected last.
  bool OnCurrentMatch() const;
  void ShowCount();

  LogView* view_;
  LogLines* lines_;
  LogFindBar* bar_;
  text::LineMatcher matcher_;
  // Lines of the whole log with matches, and the matches before each.
  // Deques: growing them never copies them whole into new memory on the window's thread.
  std::deque<std::size_t> match_lines_;
  std::deque<std::size_t> before_;
  std::size_t total_ = 0;
  std::size_t searched_to_ = 0;  // lines of the whole log searched
  // The match selected (its number from 1) and where, while the selection is still it.
  std::size_t current_ = 0;
  std::pair<std::size_t, int> current_at_{SIZE_MAX, 0};
  bool select_first_ = false;
  bool filtering_ = false;
  bool filter_when_done_ = false;  // the matching lines are shown anew when the search ends
  text::FilteredLines filtered_;   // what the view shows while filtering
  bool new_lines_due_ = false;
  QTimer progress_;
  std::shared_ptr<Found> found_;
  // Lines found, taken from the worker but not yet added: a search matching nearly every line
  // hands over millions, which are added a slice per turn so the window stays free.
  std::deque<Batch> taken_;
  std::size_t taken_next_ = 0;  // in the first batch
  bool collect_queued_ = false;
  bool worker_ended_ = false;
  std::size_t search_ = 0;  // the current search's number
  std::jthread worker_;     // last: stopped and joined before anything it reads goes
};
