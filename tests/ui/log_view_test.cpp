// The read-only log view as a user and a screen reader meet it: selecting and copying by
// mouse and keyboard, the context menu, where adding (followed only from the end) and replacing
// text leave the view, the wheel and the scroll bars, large texts, and the accessible text.
#include "hlavna/logs/log_view.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>

#include "hlavna/logs/log_font.h"
#include "hlavna/logs/memo.h"
#include "hlavna/window/accessibility.h"
#include "text/tab_stops.h"

namespace {

// Four lines: a tab, an empty line, a Latin-1 line (not UTF-8) and a UTF-8 one.
const std::string kText = "first\tline\r\n\r\ncaf\xE9\nM\xC3\xBCller";
// The lines kText must decode to. Joined with one line feed each they start at offsets 0, 11, 12
// and 17 and end at 23, the numbers the accessibility tests count with. The byte E9 alone is not
// valid UTF-8, so the third line is expected as Latin-1 while the fourth is read as UTF-8: the
// encoding is settled line by line.
const QStringList kLines = {"first\tline", "", QString::fromLatin1("caf\xE9"),
                            QString::fromUtf8("M\xC3\xBCller")};

// A viewport point at half the height of the character and, within a pixel, on its left edge. A
// click there sets the caret before that character; the middle of the character would be on the
// border between the positions before and after it.
QPoint Centre(const LogView& view, LogView::Position position) {
  return view.CharacterRect(position).center() -
         QPoint(view.CharacterRect(position).width() / 2, 0);
}

}  // namespace

// Each test gets a fresh, shown view holding kText and drives it by real or hand-made events, then
// reads caret, selection, clipboard or scroll bars back. Positions are {line, column}, counted
// from zero. Tests that need other content replace it through the memo functions, and
// ExpectAccessibleLines serves the two that compare the accessible text.
class LogViewTest : public QObject {
  Q_OBJECT

 private:
  // Made in init and dropped in cleanup, so no selection, scroll position or text passes from one
  // test to the next.
  std::unique_ptr<LogView> view_;

  // The accessible text is the lines joined, and each line, with the break that ends it, is
  // found at any offset inside it.
  void ExpectAccessibleLines(const QStringList& lines) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_.get());
    QVERIFY(accessible != nullptr);
    const QString joined = lines.join('\n');
    QCOMPARE(accessible->text(QAccessible::Value), joined);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), static_cast<int>(joined.size()));
    QCOMPARE(text->text(0, text->characterCount()), joined);
    // The end offset is exclusive, so 6 to 13 is seven characters. With kLines that is "line", two
    // breaks and "c", a range crossing an empty line. Callers must pass lines that join to at
    // least 13 characters for the range to exist.
    QCOMPARE(text->text(6, 13), joined.mid(6, 7));
    int start = 0;
    for (int line = 0; line < lines.size(); ++line) {
      // The last line has no break after it. An empty line in the middle still owns its break, so
      // it is one character long here and is checked at one offset.
      const QString expected = lines[line] + (line + 1 < lines.size() ? "\n" : "");
      // Tries every offset of the line, the break included, since a screen reader may ask from any
      // of them. Each must give the same text and the same bounds, with `to` just behind the
      // break.
      for (int offset = start; offset < start + expected.size(); ++offset) {
        int from = -1;
        int to = -1;
        QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &from, &to), expected);
        QCOMPARE(from, start);
        QCOMPARE(to, start + static_cast<int>(expected.size()));
      }
      start += static_cast<int>(expected.size());
    }
  }

 private slots:
  void initTestCase() { InstallAccessibility(); }  // as the window does when it is made

  void init() {
    view_ = std::make_unique<LogView>();
    view_->setFont(LogFont());
    // Other tests lean on this size: the four lines of kText fit without scroll bars, so Page Down
    // can go from the first line to the last, while a hundred lines or more overflow.
    view_->resize(300, 120);
    view_->SetText(kText);
    view_->show();
    QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    view_->setFocus();
  }

  void cleanup() { view_.reset(); }

  void showsTheLinesOfTheText() {
    QCOMPARE(view_->toPlainText(), kLines.join('\n'));
    // The text mixes CR LF and a lone LF; both end a line, and the last line counts though no
    // break follows it.
    QCOMPARE(view_->LineCount(), std::size_t{4});
    // The bytes are not those passed to SetText: the Latin-1 character comes back as UTF-8 and the
    // lone line feed as CR LF.
    QCOMPARE(QString::fromStdString(MemoBytes(view_.get())),
             kLines.join("\r\n"));  // a memo's bytes: UTF-8, lines joined by CR LF
  }

  void mouseSelectsAndCopies() {
    // Click, then Shift+click: from "line" on the first line to "ca" on the third.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, Centre(*view_, {0, 6}));
    QCOMPARE(view_->Caret(), (LogView::Position{0, 6}));
    // Shift keeps the anchor at {0, 6}, so the selection takes in "line", the break, the empty
    // line's break and "ca".
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, Qt::ShiftModifier, Centre(*view_, {2, 2}));
    QCOMPARE(view_->SelectedText(), QString("line\n\nca"));
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("line\n\nca"));

    // Drag from the second character of the last line back to the third of the first.
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, Centre(*view_, {3, 1}));
    // No button causes a move, so the first button argument is NoButton; the left button appears
    // only in the held state, which makes this a drag.
    QMouseEvent move(QEvent::MouseMove, Centre(*view_, {0, 2}),
                     view_->viewport()->mapToGlobal(Centre(*view_, {0, 2})), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_->viewport(), &move);
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, Centre(*view_, {0, 2}));
    // The anchor stays where the button went down even though the drag ran backwards, while the
    // selected text still reads forwards.
    QCOMPARE(view_->Anchor(), (LogView::Position{3, 1}));
    QCOMPARE(view_->SelectedText(), "rst\tline\n\n" + kLines[2] + "\nM");

    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(view_->SelectedText(), kLines.join('\n'));
  }

  void contextMenuCopiesAndSelectsAll() {
    // Opens the menu and picks one entry by object name. The pick is queued before the event is
    // sent, because the checks follow as soon as sendEvent returns: the menu has to be answered
    // from the event loop that runs while it is open. It is closed whether or not the action was
    // enabled, or the call would not come back.
    const auto choose = [this](const char* action_name) {
      QTimer::singleShot(0, this, [action_name] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        auto* action = menu->findChild<QAction*>(action_name);
        QVERIFY(action != nullptr);
        if (action->isEnabled()) action->trigger();
        menu->close();
      });
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                              view_->viewport()->mapToGlobal(QPoint(10, 10)));
      QApplication::sendEvent(view_->viewport(), &event);
    };
    // A marker, so that a copy with nothing selected would show by overwriting it.
    QGuiApplication::clipboard()->setText("before");
    choose("edit-copy");  // nothing selected: Copy is disabled
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    choose("select-all");
    QCOMPARE(view_->SelectedText(), kLines.join('\n'));
    choose("edit-copy");
    QCOMPARE(QGuiApplication::clipboard()->text(), kLines.join('\n'));
  }

  void keyboardMovesTheCaretAndExtendsTheSelection() {
    struct Key {
      int key;
      Qt::KeyboardModifiers modifiers;
      LogView::Position caret;
      const char* selected;
    };
    // The rows build on each other: each key starts from the caret and anchor the row before left.
    // Shift+Down from {1, 0} selects one break, Shift+End adds the third line, and Left without
    // Shift drops the selection and steps from {2, 4} to {2, 3}. An empty string means nothing
    // selected, a null pointer the whole text.
    const Key keys[] = {
        {Qt::Key_End, {}, {0, 10}, ""},
        {Qt::Key_Right, {}, {1, 0}, ""},  // past the end of a line: the next one
        {Qt::Key_Down, Qt::ShiftModifier, {2, 0}, "\n"},
        {Qt::Key_End, Qt::ShiftModifier, {2, 4}, "\ncaf\xC3\xA9"},
        {Qt::Key_Left, {}, {2, 3}, ""},
        {Qt::Key_Up, {}, {1, 0}, ""},  // an empty line holds the caret at its start
        {Qt::Key_Left, {}, {0, 10}, ""},
        {Qt::Key_Home, Qt::ShiftModifier, {0, 0}, "first\tline"},
        {Qt::Key_End, Qt::ControlModifier, {3, 6}, ""},
        {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, {0, 0}, nullptr},  // everything
        {Qt::Key_PageDown, {}, {3, 0}, ""},
        {Qt::Key_PageUp, Qt::ShiftModifier, {0, 0}, "first\tline\n\ncaf\xC3\xA9\n"},
    };
    for (const Key& key : keys) {
      QTest::keyClick(view_.get(), static_cast<Qt::Key>(key.key), key.modifiers);
      QCOMPARE(view_->Caret(), key.caret);
      QCOMPARE(view_->SelectedText(),
               key.selected == nullptr ? kLines.join('\n') : QString::fromUtf8(key.selected));
    }
  }

  // The signal is tied to the selected range, not to calls or caret moves. The steps run in order
  // on one view, so each count depends on the state the earlier steps left.
  void selectionChangesAreSignalledOnce() {
    struct Step {
      const char* what;
      int emitted;
      std::function<void()> act;
    };
    const auto select = [this] { view_->Select({0, 1}, {0, 3}); };
    const auto select_backwards = [this] { view_->Select({0, 3}, {0, 1}); };
    const Step steps[] = {
        {"select", 1, select},
        {"the same again", 0, select},
        {"the same, other way round", 0, select_backwards},
        {"extend", 1, [this] { QTest::keyClick(view_.get(), Qt::Key_Right, Qt::ShiftModifier); }},
        {"clear", 1, [this] { QTest::keyClick(view_.get(), Qt::Key_Right); }},
        {"move without one", 0, [this] { QTest::keyClick(view_.get(), Qt::Key_Right); }},
        {"select all", 1, [this] { view_->SelectAll(); }},
        {"replace the text", 1, [this] { view_->SetText("new"); }},
    };
    QSignalSpy changed(view_.get(), &LogView::selectionChanged);
    for (const Step& step : steps) {
      // Emptied before each step, so the count is that step's alone.
      changed.clear();
      step.act();
      QVERIFY2(changed.count() == step.emitted, step.what);
    }
  }

  void tabsTakeColumnsUpToTheNextStopInShortAndLongLines() {
    // The long lines are long enough to be kept decoded; the last one has no tab.
    const int tab = static_cast<int>(text::kTabColumns);
    const int before = 70000;
    const std::string start(static_cast<std::size_t>(before), 'x');
    SetMemoText(view_.get(), "a\tb\r\n" + start + "\tb\r\n" + start + "y");
    // The first stop beyond the text. A tab that begins on a stop still runs to the next one: if
    // stops were 8 columns apart, 70000 would be a stop and the tab would end at 70008.
    const int long_stop = (before / tab + 1) * tab;
    struct Case {
      LogView::Position position;
      int column;
    };
    // Column where each position begins. The tab starts where the text before it ends, the
    // character after it starts on the stop, and positions one past the last character are
    // measured too.
    const Case cases[] = {
        {{0, 1}, 1},
        {{0, 2}, tab},
        {{0, 3}, tab + 1},
        {{1, before}, before},
        {{1, before + 1}, long_stop},
        {{1, before + 2}, long_stop + 1},
        {{2, before + 1}, before + 1},
    };
    const qreal width = QFontMetricsF(view_->font()).horizontalAdvance(QLatin1Char('x'));
    for (const Case& c : cases) {
      view_->EnsureVisible(c.position);
      view_->viewport()->repaint();
      // Measured from the start of the same line, so the horizontal scrolling that EnsureVisible
      // caused cancels out.
      const int shift = view_->CharacterRect(c.position).left() -
                        view_->CharacterRect({c.position.line, 0}).left();
      // Rectangles are in whole pixels and the character width is a fraction, hence the tolerance.
      // It does not grow with the column: rounding the width per character would add up over 70000
      // columns and fail here.
      QVERIFY2(std::abs(shift - c.column * width) < 1.0, qPrintable(QString::number(c.column)));
      QCOMPARE(view_->PositionAt(Centre(*view_, c.position)), c.position);
    }
  }

  void tabsAreDrawnAsBlanksToTheNextStop() {
    const auto drawn = [this](const std::string& text, int scrolled) {
      SetMemoText(view_.get(), text);
      view_->horizontalScrollBar()->setValue(scrolled);
      return view_->viewport()->grab().toImage();
    };
    const std::size_t tab = text::kTabColumns;
    const std::string start(70000, 'x');  // a line kept decoded
    // From 1 to `tab` blanks and never none, since text ending on a stop is followed by a full
    // tab.
    const std::string blanks = std::string(tab - start.size() % tab, ' ');
    const std::string tabbed = "a\tb\r\n" + start + "\tb";
    const std::string spaced = "a" + std::string(tab - 1, ' ') + "b\r\n" + start + blanks + "b";
    // The scroll bar clamps INT_MAX to its maximum, so the pair compares the left end and the far
    // right end.
    for (const int scrolled : {0, INT_MAX}) {
      QCOMPARE(drawn(tabbed, scrolled), drawn(spaced, scrolled));
    }
    // Which the comparison would see: the last character at the end of the long line.
    QVERIFY(drawn(tabbed, INT_MAX) != drawn(start + blanks + "c", INT_MAX));
  }

  // The event must come back ignored, which lets the window use Tab for the focus and Enter for
  // its default button. The view has no parent here, so nothing else could accept the event in its
  // place.
  void tabAndEnterAreLeftToTheWindow() {
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(view_.get(), &press);
      QVERIFY(!press.isAccepted());
    }
  }

  void tabMovesTheFocusOnAndBack() {
    QWidget page;
    // Creation order sets the tab order, so the log must be made before the line edit. The page
    // owns both.
    auto* log = new LogView(&page);
    auto* next = new QLineEdit(&page);
    page.show();
    QVERIFY(QTest::qWaitForWindowActive(&page));
    log->setFocus();
    QTest::keyClick(log, Qt::Key_Tab);
    QVERIFY(next->hasFocus());
    QTest::keyClick(next, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(log->hasFocus());
  }

  // A log follows new lines only while it shows its last line with nothing selected; the user
  // reading further up, or holding a selection, keeps the view and the selection.
  void addedLinesFollowOnlyFromTheEndWithoutSelection() {
    const struct {
      const char* name;
      bool scrolled_up;
      bool selection;
      bool follows;
    } cases[] = {
        {"at the end", false, false, true},
        {"scrolled up", true, false, false},
        {"selection at the end", false, true, false},
        {"scrolled up with a selection", true, true, false},
    };
    QScrollBar* vertical = view_->verticalScrollBar();
    for (const auto& row : cases) {
      SetMemoText(view_.get(), "");
      for (int line = 0; line < 200; ++line)
        AddMemoLines(view_.get(), "added " + std::to_string(line));
      QCOMPARE(vertical->value(), vertical->maximum());
      if (row.selection) view_->Select({197, 0}, {198, 3});  // in sight at the end
      if (row.scrolled_up) vertical->setValue(20);
      // Read after selecting and scrolling, as either may move the view.
      const int before = vertical->value();
      const int maximum_before = vertical->maximum();
      AddMemoLines(view_.get(), "one more\r\nand another");
      QVERIFY2(vertical->maximum() == maximum_before + 2, row.name);  // the lines are there
      QCOMPARE(view_->LineText(view_->LineCount() - 1), QString("and another"));
      QVERIFY2(vertical->value() == (row.follows ? vertical->maximum() : before), row.name);
      if (row.selection) {
        QVERIFY2(view_->SelectedText() == "added 197\nadd", row.name);
      }
    }
    // Back at the end with nothing selected, the log follows again.
    view_->Select({3, 0}, {3, 0});
    vertical->setValue(vertical->maximum());
    AddMemoLines(view_.get(), "following again");
    QCOMPARE(vertical->value(), vertical->maximum());
    // Without a scrolling range the comparison above would hold as 0 equal to 0.
    QVERIFY(vertical->maximum() > 0);

    SetMemoText(view_.get(), "replaced\r\ntext");
    QCOMPARE(vertical->value(), 0);
    QCOMPARE(view_->toPlainText(), QString("replaced\ntext"));
  }

  void wheelScrollsThreeLinesPerStep() {
    for (int line = 0; line < 100; ++line)
      AddMemoLines(view_.get(), "line " + std::to_string(line));
    QScrollBar* vertical = view_->verticalScrollBar();
    vertical->setValue(10);
    const QPoint at = view_->viewport()->rect().center();
    // An angle of -120 is one notch towards the user, which scrolls down. The expected distance is
    // read from the application, as the number of lines per notch is a system setting.
    QWheelEvent wheel(at, view_->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_->viewport(), &wheel);
    QCOMPARE(vertical->value(), 10 + QApplication::wheelScrollLines());
  }

  void scrollBarsOnlyWhenNeeded() {
    QApplication::processEvents();
    QVERIFY(!view_->horizontalScrollBar()->isVisible());
    QVERIFY(!view_->verticalScrollBar()->isVisible());
    std::string wide(500, 'w');
    AddMemoLines(view_.get(), wide);
    QApplication::processEvents();
    QVERIFY(view_->horizontalScrollBar()->isVisible());
    QVERIFY(view_->horizontalScrollBar()->maximum() > 0);
    // The end of the wide line is reachable: the caret there is brought into sight.
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    QVERIFY(view_->viewport()->rect().contains(view_->CharacterRect(view_->Caret()).topLeft()));
  }

  void largeTextsAreShownAndCopiedWhole() {
    std::string text;
    for (int line = 0; line < 100000; ++line) text += "line " + std::to_string(line) + "\r\n";
    text += std::string(1 << 20, 'x');  // and one line of a MiB
    SetMemoText(view_.get(), text);
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);  // scrolled to the far end
    view_->viewport()->repaint();
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    // The text is ASCII, so bytes equal characters, and each of the 100000 breaks loses one of its
    // two. The last line has no break.
    QCOMPARE(copied.size(), static_cast<qsizetype>(text.size() - 100000));  // CR LF copied as LF
    QVERIFY(copied.startsWith("line 0\nline 1\n"));
    QVERIFY(copied.endsWith("line 99999\n" + QString(1 << 20, 'x')));
  }

  void accessibleTextEqualsTheLines() {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_.get());
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().readOnly);
    QVERIFY(accessible->state().multiLine);
    ExpectAccessibleLines(kLines);
    // A failed check inside the helper returns from the helper only, so the test has to stop
    // itself.
    if (QTest::currentTestFailed()) return;
    QAccessibleTextInterface* text = accessible->textInterface();
    // Caret and selection, both ways.
    view_->Select({0, 6}, {2, 1});
    // The third line starts at offset 12, and the caret is the second position given to Select: 12
    // + 1 is 13. The selection runs from column 6 of the first line, which is offset 6.
    QCOMPARE(text->cursorPosition(), 13);
    QCOMPARE(text->selectionCount(), 1);
    int from = -1;
    int to = -1;
    text->selection(0, &from, &to);
    QCOMPARE(from, 6);
    QCOMPARE(to, 13);
    text->setSelection(0, 1, 3);
    QCOMPARE(view_->SelectedText(), QString("ir"));
    // Setting the cursor also drops the selection made just before.
    text->setCursorPosition(12);
    QCOMPARE(view_->Caret(), (LogView::Position{2, 0}));
    QCOMPARE(text->selectionCount(), 0);
  }

  void byteOrderMarksAreCharactersOfTheirLines() {
    const std::string bom = "\xEF\xBB\xBF";
    SetMemoText(view_.get(), bom + "one\r\n" + bom + bom + "\r\nthree\r\n" + bom);
    const QString mark(QChar(0xFEFF));
    // A decoder commonly swallows a mark at the start of its input, and lines are decoded one at a
    // time. Marks therefore lead several lines, stand twice in a row and make up the whole last
    // line; losing one changes the text and shifts the offsets after it.
    const QStringList lines = {mark + "one", mark + mark, "three", mark};
    QCOMPARE(view_->toPlainText(), lines.join('\n'));
    ExpectAccessibleLines(lines);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(MemoBytes(view_.get()), bom + "one\r\n" + bom + bom + "\r\nthree\r\n" + bom);
    view_->SelectAll();
    view_->CopySelection();
    QCOMPARE(QGuiApplication::clipboard()->text(), lines.join('\n'));
  }
};

// Supplies main with a QApplication. The moc file is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
