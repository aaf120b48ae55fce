/*
 * Answers Qt's accessible text queries straight from a LogView, keeping no copy of the text.
 * Offsets coming in become line-and-character positions through the view's current line source,
 * and positions going out become offsets through LogView::Offset, so answers follow whatever the
 * view shows at the time of the call. The factory creates the object when Qt asks for a LogView's
 * interface, once the install function has registered it.
 */
#include "hlavna/logs/log_view_accessible.h"

#include <QAccessibleWidget>
#include <algorithm>
#include <climits>

#include "hlavna/logs/log_view.h"
#include "hlavna/window/accessible_factory.h"

namespace {

// Offsets count characters of the text with its lines joined by one line break each.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LogViewAccessible(LogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // The text interface is a second base at its own address inside the object, so the pointer must
  // be cast to that base before it becomes a void*.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }

  QString text(QAccessible::Text kind) const override {
    // Joins the lines shown into one string, so the cost of this query grows with the log.
    if (kind == QAccessible::Value) return View()->toPlainText();
    return QAccessibleWidget::text(kind);
  }

  // ---- QAccessibleTextInterface ----
  void selection(int selection_index, int* start, int* end) const override {
    *start = *end = 0;
    // There is at most one selection, index 0; another index or an empty selection leaves both
    // ends at 0.
    if (selection_index != 0 || !View()->HasSelection()) return;
    // The caret lies before the anchor after a backward selection: anchor 12 and caret 5 are
    // reported as 5 to 12.
    const int anchor = View()->Offset(View()->Anchor());
    const int caret = View()->Offset(View()->Caret());
    *start = std::min(anchor, caret);
    *end = std::max(anchor, caret);
  }
  int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Collapses the selection onto the caret, which stays where it is.
  void removeSelection(int) override { View()->Select(View()->Caret(), View()->Caret()); }
  void setSelection(int, int start, int end) override {
    // The start becomes the anchor and the end the caret, so Select scrolls to the end of the
    // range.
    View()->Select(PositionOf(start), PositionOf(end));
  }
  int cursorPosition() const override { return View()->Offset(View()->Caret()); }
  void setCursorPosition(int position) override {
    View()->Select(PositionOf(position), PositionOf(position));
  }
  QString text(int start, int end) const override {
    return View()->TextBetween(PositionOf(start), PositionOf(end));
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                       int* end) const override {
    // Without wrapping a line and a paragraph are the same; other boundaries are left to Qt's
    // default.
    if (boundary != QAccessible::LineBoundary && boundary != QAccessible::ParagraphBoundary) {
      return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
    }
    // A line with the break that ends it.
    const text::LineSource& lines = View()->Source();
    const std::size_t line = lines.LineAtCharacter(static_cast<std::uint64_t>(std::max(0, offset)));
    QString text = View()->LineText(line);
    // The last line has no break. With lines "ab" and "cd", offset 1 gives "ab\n" from 0 to 3, and
    // offset 4 gives "cd" from 3 to 5.
    if (line + 1 < lines.LineCount()) text += QLatin1Char('\n');
    *start = Clamped(lines.LineStartCharacter(line));
    *end = Clamped(lines.LineStartCharacter(line) + static_cast<std::uint64_t>(text.size()));
    return text;
  }
  int characterCount() const override { return Clamped(View()->Source().CharacterCount()); }
  QRect characterRect(int offset) const override {
    const QRect local = View()->CharacterRect(PositionOf(offset));
    return QRect(View()->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return View()->Offset(View()->PositionAt(View()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int start, int end) override {
    // The start is shown last, so it is the end in sight when the range is larger than the
    // viewport.
    View()->EnsureVisible(PositionOf(end));
    View()->EnsureVisible(PositionOf(start));
  }
  // The text has no formatting, so it is one run from 0 to its end with no attributes.
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }

 private:
  LogView* View() const { return static_cast<LogView*>(widget()); }
  static int Clamped(std::uint64_t offset) {
    return static_cast<int>(std::min<std::uint64_t>(offset, INT_MAX));
  }
  LogView::Position PositionOf(int offset) const {
    const text::LineSource& lines = View()->Source();
    const auto wanted = static_cast<std::uint64_t>(std::max(0, offset));
    const std::size_t line = lines.LineAtCharacter(wanted);
    const std::uint64_t start = lines.LineStartCharacter(line);
    return {line,
            static_cast<int>(std::min<std::uint64_t>(wanted - std::min(wanted, start), INT_MAX))};
  }
};

QAccessibleInterface* LogViewFactory(const QString& class_name, QObject* object) {
  // Qt tries the class names up the inheritance chain, so a subclass of LogView matches too;
  // nullptr lets other factories answer.
  if (class_name == QLatin1String("LogView") && object != nullptr && object->isWidgetType()) {
    return new LogViewAccessible(static_cast<LogView*>(object));
  }
  return nullptr;
}

}  // namespace

void InstallLogViewAccessibility() { InstallAccessibleFactory<LogViewFactory>(); }
