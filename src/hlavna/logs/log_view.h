// A read-only text view for logs that grow without end: the text lives once, as bytes, in the
// LineStore of its document (log_lines.h); the view draws a line source (line_source.h), the
// whole log or the find bar's filter of it, and only the lines in sight are decoded and
// painted, so its cost stays flat however long the log gets. No wrapping; scroll bars appear
// when needed. It is selected and copied like a read-only text edit, by mouse and by keyboard,
// and reads to assistive technology as one (see log_view_accessible.h).
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "hlavna/logs/log_lines.h"
#include "text/line_source.h"
#include "text/line_store.h"


class LogView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A place in the text: a line and a character (UTF-16 unit) of that line as shown.
  struct Position {
    std::size_t line = 0;
    int index = 0;
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  explicit LogView(QWidget* parent = nullptr);
  ~LogView() override;

  // Replaces the whole text; the view then shows its start and nothing is selected.
  void SetLines(text::LineStore lines) { lines_.SetLines(std::move(lines)); }
  void SetText(std::string_view bytes) { SetLines(text::LineStore(std::string(bytes))); }
  // Adds `bytes` as the new last line(s); the view follows them to the end only when it was
  // showing the last line and nothing was selected.
  void AppendLines(std::string_view bytes) { lines_.Append(bytes); }
  void clear() { SetLines(text::LineStore()); }

  // The whole text.
  const text::LineStore& Lines() const { return lines_.Store(); }
  // The lines shown: the whole text, or the source shown instead (ShowSource). Positions,
  // LineCount() and LineText() are of these.
  const text::LineSource& Source() const { return *source_; }
  // Shows `source` (the whole text when null) from its start, nothing selected. `change`, when
  // given, is made in between, once the text shown so far is taken for assistive technology.
  // The source's owner tells the view of lines added to it (SourceGrew); the view follows its
  // document's changes itself only while it shows the whole text.
  void ShowSource(const text::LineSource* source, const std::function<void()>& change = {});
  // Lines were added to the source shown from its line `first` on (the old last line's
  // successor, or 0 when it had none); followed as AppendLines says.
  void SourceGrew(std::size_t first);

  std::size_t LineCount() const { return source_->LineCount(); }
  QString LineText(std::size_t line) const;
  // The text as shown: its lines joined by '\n'.
  QString toPlainText() const { return TextBetween({0, 0}, End()); }
  QString TextBetween(Position from, Position to) const;
  Position End() const;
  // Where a position is in toPlainText(), as assistive technology counts (at most INT_MAX).
  int Offset(Position position) const;

  Position Caret() const { return caret_; }
  Position Anchor() const { return anchor_; }
  bool HasSelection() const { return caret_ != anchor_; }
  QString SelectedText() const;
  // Selects from `anchor` to `caret` (each kept inside the text) and shows the caret.
  void Select(Position anchor, Position caret);
  void SelectAll() { Select({0, 0}, End()); }
  void CopySelection() const;

  // Where a position is painted, in viewport coordinates, and the position nearest a point.
  QRect CharacterRect(Position position) const;
  Position PositionAt(QPoint point) const;
  // Scrolls so that the position is in sight.
  void EnsureVisible(Position position);

  // The document of the whole text, for those who follow it beside the view (the find).
  LogLines& Document() { return lines_; }
  // "Save As..." (Ctrl+S): the lines shown, their bytes as held (log_save.h).
  void SaveAs();
  // Parts of a line painted as found: (index, length) pairs in the line as shown.
  using Highlights = std::function<std::vector<std::pair<int, int>>(std::size_t line)>;
  void SetHighlights(Highlights highlights);
  // A widget kept below the text, inside the frame (the find bar).
  void SetBottomWidget(QWidget* widget);

 signals:
  void caretMoved();
  void selectionChanged();
  // Ctrl+F or "Find...", and F3 or Shift+F3: for the find beside the view (log_find.h).
  void findWanted();
  void findStepWanted(bool forward);
  // The view is going: what reads its lines on another thread stops now, before they go.
  void closing();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Kept from the font: line height and character width in pixels.
  void MeasureFont();
  void UpdateScrollBars();
  int VisibleLines() const;
  // Where the first line in sight starts, in viewport pixels.
  int FirstLineTop() const;
  Position Clamped(Position position) const;
  // The caret moves to `caret`; the anchor follows unless the selection is being extended.
  void MoveCaret(Position caret, bool extend) { SetSelection(extend ? anchor_ : caret, caret); }
  // Selects from `anchor` to `caret` (each kept inside the text) and shows the caret; what
  // changed is told to assistive technology and signalled once.
  void SetSelection(Position anchor, Position caret);
  // A line as decoded for showing; without a tab, a character's column is its index.
  struct ShownLine {
    QString text;
    bool tabs = false;
    // The column (tabs expanded) at which a character starts, and back.
    int ColumnOf(int index) const;
    int IndexAtColumn(double column) const;
    // `count` columns from `first`, each tab as the blanks up to the next tab stop.
    QString Columns(int first, int count) const;
  };
  ShownLine Shown(std::size_t line) const;

  bool ShowsWholeText() const { return source_ == &lines_.Store(); }
  // A change of the whole text shown, in two steps: what assistive technology is told it was,
  // then the view at its start.
  void BeginReset();
  void EndReset();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void PlaceBottomWidget();

  LogLines lines_;
  const text::LineSource* source_ = &lines_.Store();
  // For assistive technology: the text shown before a reset, and the characters shown.
  QString told_before_;
  std::uint64_t shown_characters_ = 0;
  Highlights highlights_;
  QWidget* bottom_ = nullptr;
  // The last long line decoded, kept so that painting it and moving along it do not decode
  // it again each time.
  mutable std::size_t long_line_ = SIZE_MAX;
  mutable ShownLine long_text_;
  Position anchor_;
  Position caret_;
  int line_height_ = 1;
  qreal char_width_ = 1;
};
