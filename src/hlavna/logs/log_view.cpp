#include "hlavna/logs/log_view.h"

#include <QAccessible>
#include <QAccessibleEvent>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "hlavna/logs/display_text.h"
#include "hlavna/logs/log_save.h"
#include "text/tab_stops.h"

namespace {

// Space around the text, as a text edit's document margin.
constexpr int kMargin = 4;
// Horizontal scroll step in pixels, as a text edit's.
constexpr int kHorizontalStep = 20;
// A line this long is decoded once while it is the one being looked at.
constexpr std::size_t kLongLineBytes = 65536;
// A text spanning this many lines is sized before it is put together.
constexpr std::size_t kSizedSpanLines = 1024;
// Up to this many characters changed, assistive technology is handed the text itself; beyond,
// only where it changed (it reads what it needs through the text interface), so that telling
// of a reply of hundreds of MiB does not build gigabytes of text on the window's thread.
constexpr std::uint64_t kToldCharacters = std::uint64_t{1} << 20;

int NextTabStop(int column) {
  return static_cast<int>(text::NextTabStop(static_cast<std::size_t>(column)));
}

// Behind the text of a match, as editors mark what a search found.
const QColor kFoundColour(255, 220, 0, 150);

bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(kHorizontalStep);
  MeasureFont();
  UpdateScrollBars();
  connect(&lines_, &LogLines::aboutToReset, this, [this] {
    if (ShowsWholeText()) BeginReset();
  });
  connect(&lines_, &LogLines::reset, this, [this] {
    if (ShowsWholeText()) EndReset();
  });
  connect(&lines_, &LogLines::linesAppended, this, [this](std::size_t first, std::size_t) {
    if (ShowsWholeText()) SourceGrew(first);
  });
}

LogView::~LogView() {
  highlights_ = nullptr;  // it asks the find bar's search
  emit closing();
}

void LogView::ShowSource(const text::LineSource* source, const std::function<void()>& change) {
  BeginReset();
  if (change) change();
  source_ = source != nullptr ? source : &lines_.Store();
  EndReset();
}

void LogView::BeginReset() {
  told_before_ =
      QAccessible::isActive() && shown_characters_ <= kToldCharacters ? toPlainText() : QString();
}

void LogView::EndReset() {
  const std::uint64_t before = shown_characters_;
  shown_characters_ = source_->CharacterCount();
  long_line_ = SIZE_MAX;
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  if (QAccessible::isActive()) {
    const bool tell_text = before + shown_characters_ <= kToldCharacters;
    QAccessibleTextUpdateEvent changed(this, 0, tell_text ? told_before_ : QString(),
                                       tell_text ? toPlainText() : QString());
    QAccessible::updateAccessibility(&changed);
  }
  told_before_.clear();
  SetSelection({}, {});  // the caret back at the start, nothing selected
}

void LogView::SourceGrew(std::size_t first) {
  // The log follows its new lines only while the user is at its end with nothing selected:
  // someone who scrolled up to read, or selected text to copy, keeps the view and selection.
  // The scroll bar still has the old lines' range here.
  QScrollBar* vertical = verticalScrollBar();
  const bool follow = vertical->value() == vertical->maximum() && !HasSelection();
  // The old end's offset is the old character count: known, where working it out from
  // the end's line costs up to a block of lines per append.
  const std::uint64_t old_count = shown_characters_;
  shown_characters_ = source_->CharacterCount();
  long_line_ = SIZE_MAX;  // the first line changes when the log was empty
  UpdateScrollBars();
  if (follow) vertical->setValue(vertical->maximum());
  viewport()->update();
  if (QAccessible::isActive()) {
    const Position old_end =
        first == 0 ? Position{} : Position{first - 1, static_cast<int>(LineText(first - 1).size())};
    const bool tell_text = shown_characters_ - old_count <= kToldCharacters;
    QAccessibleTextInsertEvent inserted(
        this, static_cast<int>(std::min<std::uint64_t>(old_count, INT_MAX)),
        tell_text ? TextBetween(old_end, End()) : QString());
    QAccessible::updateAccessibility(&inserted);
  }
}

QString LogView::LineText(std::size_t line) const {
  const text::Line bytes = source_->LineAt(line);
  // A short line is decoded without looking for tabs: copying a whole log goes this way.
  return bytes.bytes.size() < kLongLineBytes ? DecodeLine(bytes) : Shown(line).text;
}

LogView::ShownLine LogView::Shown(std::size_t line) const {
  const text::Line bytes = source_->LineAt(line);
  const auto decoded = [&bytes] {
    // A tab is the same byte in UTF-8 and Latin-1, and part of no other character.
    return ShownLine{DecodeLine(bytes), bytes.bytes.find('\t') != std::string_view::npos};
  };
  if (bytes.bytes.size() < kLongLineBytes) return decoded();
  if (long_line_ != line) {
    long_text_ = decoded();
    long_line_ = line;
  }
  return long_text_;
}

LogView::Position LogView::End() const {
  const std::size_t last = source_->LineCount() - 1;
  return {last, static_cast<int>(LineText(last).size())};
}

QString LogView::TextBetween(Position from, Position to) const {
  from = Clamped(from);
  to = Clamped(to);
  if (to < from) std::swap(from, to);
  if (from.line == to.line) return LineText(from.line).mid(from.index, to.index - from.index);
  QString text;
  // Sizing the text first costs up to a thousand lines' scan at each end: worth it for a long
  // span (a copy of the log), not for the few lines an append tells assistive technology.
  if (to.line - from.line >= kSizedSpanLines) {
    text.reserve(static_cast<qsizetype>(source_->LineStartCharacter(to.line) -
                                        source_->LineStartCharacter(from.line)) +
                 to.index);
  }
  text += LineText(from.line).mid(from.index);
  for (std::size_t line = from.line + 1; line < to.line; ++line) {
    text += QLatin1Char('\n');
    text += LineText(line);
  }
  text += QLatin1Char('\n');
  text += LineText(to.line).left(to.index);
  return text;
}

int LogView::Offset(Position position) const {
  const std::uint64_t offset =
      source_->LineStartCharacter(position.line) + static_cast<std::uint64_t>(position.index);
  return static_cast<int>(std::min<std::uint64_t>(offset, INT_MAX));
}

QString LogView::SelectedText() const { return TextBetween(anchor_, caret_); }

void LogView::Select(Position anchor, Position caret) { SetSelection(anchor, caret); }

void LogView::CopySelection() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

LogView::Position LogView::Clamped(Position position) const {
  position.line = std::min(position.line, source_->LineCount() - 1);
  position.index = std::clamp(position.index, 0, static_cast<int>(LineText(position.line).size()));
  return position;
}

void LogView::SetSelection(Position anchor, Position caret) {
  const Position old_caret = caret_;
  const Position old_from = std::min(anchor_, caret_);
  const Position old_to = std::max(anchor_, caret_);
  anchor_ = Clamped(anchor);
  caret_ = Clamped(caret);
  const Position from = std::min(anchor_, caret_);
  const Position to = std::max(anchor_, caret_);
  // An empty selection is no selection, wherever the caret is.
  const bool selection_changed =
      (old_from != old_to || from != to) && (old_from != from || old_to != to);
  EnsureVisible(caret_);
  viewport()->update();
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, Offset(caret_));
    QAccessible::updateAccessibility(&moved);
    if (selection_changed) {
      QAccessibleTextSelectionEvent selected(this, Offset(from), Offset(to));
      selected.setCursorPosition(Offset(caret_));
      QAccessible::updateAccessibility(&selected);
    }
  }
  if (caret_ != old_caret) emit caretMoved();
  if (selection_changed) emit selectionChanged();
}

// ---- geometry -------------------------------------------------------------------------

void LogView::MeasureFont() {
  const QFontMetricsF metrics(font());
  line_height_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
  char_width_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('x')));
}

int LogView::FirstLineTop() const {
  // The margin belongs to the top of the text, as in a text edit: scrolled, lines start at 0.
  return verticalScrollBar()->value() == 0 ? kMargin : 0;
}

int LogView::VisibleLines() const {
  return std::max(1, (viewport()->height() - 2 * kMargin) / line_height_);
}

void LogView::UpdateScrollBars() {
  const int visible = VisibleLines();
  const auto lines = static_cast<int>(std::min<std::size_t>(source_->LineCount(), INT_MAX));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setRange(0, std::max(0, lines - visible));
  const double content = static_cast<double>(source_->WidestColumns()) * char_width_ + 2 * kMargin;
  const int width = viewport()->width();
  horizontalScrollBar()->setPageStep(width);
  horizontalScrollBar()->setRange(
      0, static_cast<int>(std::min<double>(INT_MAX, std::max(0.0, std::ceil(content) - width))));
}

int LogView::ShownLine::ColumnOf(int index) const {
  const int end = std::clamp(index, 0, static_cast<int>(text.size()));
  if (!tabs) return end;
  int column = 0;
  for (int at = 0; at < end; ++at) {
    column = text.at(at) == QLatin1Char('\t') ? NextTabStop(column) : column + 1;
  }
  return column;
}

int LogView::ShownLine::IndexAtColumn(double column) const {
  const auto size = static_cast<int>(text.size());
  if (!tabs) {  // the nearer edge of the character at `column`
    const double nearest = std::floor(column + 0.5);
    return nearest >= size ? size : static_cast<int>(std::max(0.0, nearest));
  }
  int from = 0;
  for (int at = 0; at < size; ++at) {
    const int to = text.at(at) == QLatin1Char('\t') ? NextTabStop(from) : from + 1;
    if (column < (from + to) / 2.0) return at;  // nearer this character's left edge
    from = to;
  }
  return size;
}

QString LogView::ShownLine::Columns(int first, int count) const {
  if (!tabs) return text.mid(first, count);
  const int last = first + count;
  QString shown;
  int column = 0;
  for (int at = 0; at < text.size() && column < last; ++at) {
    const QChar c = text.at(at);
    const int next = c == QLatin1Char('\t') ? NextTabStop(column) : column + 1;
    if (next > first) {
      if (c == QLatin1Char('\t')) {
        shown.append(QString(std::min(next, last) - std::max(column, first), QLatin1Char(' ')));
      } else {
        shown.append(c);
      }
    }
    column = next;
  }
  return shown;
}

QRect LogView::CharacterRect(Position position) const {
  position = Clamped(position);
  const int column = Shown(position.line).ColumnOf(position.index);
  const int row = static_cast<int>(position.line) - verticalScrollBar()->value();
  return QRect(static_cast<int>(kMargin + column * char_width_) - horizontalScrollBar()->value(),
               FirstLineTop() + row * line_height_, static_cast<int>(std::ceil(char_width_)),
               line_height_);
}

LogView::Position LogView::PositionAt(QPoint point) const {
  const int row = static_cast<int>(std::floor(double(point.y() - FirstLineTop()) / line_height_));
  const auto line = static_cast<std::size_t>(
      std::clamp<long long>(static_cast<long long>(verticalScrollBar()->value()) + row, 0,
                            static_cast<long long>(source_->LineCount()) - 1));
  const double x = point.x() + horizontalScrollBar()->value() - kMargin;
  const int index = Shown(line).IndexAtColumn(std::max(0.0, x) / char_width_);
  return {line, index};
}

void LogView::EnsureVisible(Position position) {
  QScrollBar* vertical = verticalScrollBar();
  const auto line = static_cast<long long>(position.line);
  if (line < vertical->value())
    vertical->setValue(static_cast<int>(line));
  else if (line >= vertical->value() + VisibleLines())
    vertical->setValue(static_cast<int>(line) - VisibleLines() + 1);
  QScrollBar* horizontal = horizontalScrollBar();
  const int x =
      static_cast<int>(kMargin + Shown(position.line).ColumnOf(position.index) * char_width_);
  const int width = viewport()->width();
  if (x - kMargin < horizontal->value())
    horizontal->setValue(x - kMargin);
  else if (x + char_width_ + kMargin > horizontal->value() + width)
    horizontal->setValue(static_cast<int>(x + char_width_ + kMargin - width));
}

// ---- events -----------------------------------------------------------------------------

void LogView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette& colours = palette();
  const QFontMetricsF metrics(font());
  const int first = verticalScrollBar()->value();
  const int shift = horizontalScrollBar()->value();
  const int first_column = std::max(0, static_cast<int>((shift - kMargin) / char_width_) - 1);
  const int columns = static_cast<int>(viewport()->width() / char_width_) + 3;
  const Position from = std::min(anchor_, caret_);
  const Position to = std::max(anchor_, caret_);
  const int first_top = FirstLineTop();
  const int rows = viewport()->height() / line_height_ + 1;
  for (int row = 0; row <= rows; ++row) {
    const auto line = static_cast<std::size_t>(first + row);
    if (line >= source_->LineCount()) break;
    const ShownLine shown = Shown(line);
    const double top = first_top + row * line_height_;
    const QPointF origin(kMargin + first_column * char_width_ - shift, top + metrics.ascent());
    const QString visible = shown.Columns(first_column, columns);
    if (highlights_) {
      for (const auto& [index, length] : highlights_(line)) {
        const int start = shown.ColumnOf(index);
        const int end = shown.ColumnOf(index + length);
        painter.fillRect(QRectF(kMargin + start * char_width_ - shift, top,
                                (end - start) * char_width_, line_height_),
                         kFoundColour);
      }
    }
    painter.setPen(colours.color(QPalette::Text));
    painter.drawText(origin, visible);
    if (line < from.line || line > to.line || from == to) continue;
    const int start = line == from.line ? shown.ColumnOf(from.index) : 0;
    // A selected line break shows as one selected blank after the line.
    const int end = line == to.line ? shown.ColumnOf(to.index)
                                    : shown.ColumnOf(static_cast<int>(shown.text.size())) + 1;
    const QRectF band(kMargin + start * char_width_ - shift, top, (end - start) * char_width_,
                      line_height_);
    painter.fillRect(band, colours.color(QPalette::Highlight));
    painter.save();
    painter.setClipRect(band);
    painter.setPen(colours.color(QPalette::HighlightedText));
    painter.drawText(origin, visible);
    painter.restore();
  }
  if (hasFocus()) {
    const QRect caret = CharacterRect(caret_);
    painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()),
                     colours.color(QPalette::Text));
  }
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A log scrolled to its end keeps its last line in sight when its room shrinks (the find bar
  // opening below it, a smaller window) rather than leave it behind the bar; one that fit
  // whole keeps its start.
  QScrollBar* vertical = verticalScrollBar();
  const bool at_end = vertical->maximum() > 0 && vertical->value() == vertical->maximum();
  UpdateScrollBars();
  if (at_end) vertical->setValue(vertical->maximum());
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    MeasureFont();
    UpdateScrollBars();
    viewport()->update();
  }
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Find) {
    emit findWanted();
    return;
  }
  if (event == QKeySequence::Save) {
    SaveAs();
    return;
  }
  if (event == QKeySequence::FindNext || event == QKeySequence::FindPrevious) {
    emit findStepWanted(event == QKeySequence::FindNext);
    return;
  }
  if (event == QKeySequence::Copy) {
    CopySelection();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    SelectAll();
    return;
  }
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  Position target = caret_;
  const ShownLine current = Shown(caret_.line);
  const QString& text = current.text;
  const auto page = static_cast<std::size_t>(VisibleLines());
  const auto to_line = [&](std::size_t line) {
    line = std::min(line, source_->LineCount() - 1);
    return Position{line, Shown(line).IndexAtColumn(current.ColumnOf(caret_.index))};
  };
  switch (event->key()) {
    case Qt::Key_Left:
      if (target.index > 0)
        --target.index;
      else if (target.line > 0)
        target = {target.line - 1, static_cast<int>(LineText(target.line - 1).size())};
      break;
    case Qt::Key_Right:
      if (target.index < text.size())
        ++target.index;
      else if (target.line + 1 < source_->LineCount())
        target = {target.line + 1, 0};
      break;
    case Qt::Key_Up:
      if (target.line > 0) target = to_line(target.line - 1);
      break;
    case Qt::Key_Down:
      target = to_line(target.line + 1);
      break;
    case Qt::Key_PageUp:
      target = to_line(target.line > page ? target.line - page : 0);
      break;
    case Qt::Key_PageDown:
      target = to_line(target.line + page);
      break;
    case Qt::Key_Home:
      target = control ? Position{} : Position{target.line, 0};
      break;
    case Qt::Key_End:
      target = control ? End() : Position{target.line, static_cast<int>(text.size())};
      break;
    default:
      event->ignore();  // Tab, Enter and the rest belong to the window
      return;
  }
  MoveCaret(target, extend);
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  MoveCaret(PositionAt(event->position().toPoint()), (event->modifiers() & Qt::ShiftModifier) != 0);
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) == 0) return;
  MoveCaret(PositionAt(event->position().toPoint()), true);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Position at = PositionAt(event->position().toPoint());
  const QString text = LineText(at.line);
  int start = at.index;
  int end = at.index;
  while (start > 0 && IsWordCharacter(text.at(start - 1))) --start;
  while (end < text.size() && IsWordCharacter(text.at(end))) ++end;
  Select({at.line, start}, {at.line, end});
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy =
      menu.addAction(tr("&Copy") + QLatin1Char('\t') +
                     QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
  copy->setObjectName(QStringLiteral("edit-copy"));
  copy->setEnabled(HasSelection());
  connect(copy, &QAction::triggered, this, &LogView::CopySelection);
  menu.addSeparator();
  QAction* all =
      menu.addAction(tr("Select All") + QLatin1Char('\t') +
                     QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText));
  all->setObjectName(QStringLiteral("select-all"));
  all->setEnabled(!source_->Empty());
  connect(all, &QAction::triggered, this, &LogView::SelectAll);
  menu.addSeparator();
  QAction* find =
      menu.addAction(tr("Find...") + QLatin1Char('\t') +
                     QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText));
  find->setObjectName(QStringLiteral("find"));
  connect(find, &QAction::triggered, this, &LogView::findWanted);
  QAction* save =
      menu.addAction(tr("Save As...") + QLatin1Char('\t') +
                     QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText));
  save->setObjectName(QStringLiteral("save-as"));
  connect(save, &QAction::triggered, this, &LogView::SaveAs);
  menu.exec(event->globalPos());
}

void LogView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
  // As a text edit does on X11: what the mouse selected can be pasted with the middle button.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (event->button() == Qt::LeftButton && HasSelection() && clipboard->supportsSelection()) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

// ---- find bar and saving -------------------------------------------------------------------

void LogView::SaveAs() { SaveLinesAs(this, *source_); }

void LogView::SetHighlights(Highlights highlights) {
  highlights_ = std::move(highlights);
  viewport()->update();
}

void LogView::SetBottomWidget(QWidget* widget) {
  bottom_ = widget;
  widget->installEventFilter(this);
  viewport()->installEventFilter(this);
  PlaceBottomWidget();
}

bool LogView::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (bottom_ != nullptr &&
      ((watched == viewport() && type == QEvent::Resize) ||
       (watched == bottom_ && (type == QEvent::Show || type == QEvent::Hide)))) {
    PlaceBottomWidget();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void LogView::PlaceBottomWidget() {
  const int height = bottom_->isVisibleTo(this) ? bottom_->sizeHint().height() : 0;
  if (viewportMargins().bottom() != height) setViewportMargins(0, 0, 0, height);
  const QRect text = viewport()->geometry();
  bottom_->setGeometry(text.left(), text.bottom() + 1, text.width(), height);
}
