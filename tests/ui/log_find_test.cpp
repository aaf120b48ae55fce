// Find, filter and Save As in a read-only log, as a user meets them: typing in the find bar,
// Enter and F3, "Match case", "Only matching lines" on a growing log, saving the bytes held,
// and the keys that open, leave and close the bar.
#include "hlavna/logs/log_find.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "hlavna/logs/log_find_bar.h"
#include "hlavna/logs/log_save.h"
#include "hlavna/logs/log_view.h"
#include "test_support.h"

using komumikacna::NotifyCode;

namespace {

QStringList ShownLines(const LogView& view) {
  QStringList lines;
  for (std::size_t line = 0; line < view.LineCount(); ++line) lines << view.LineText(line);
  return lines;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

}  // namespace

class LogFindTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> window_;
  LogView* view_ = nullptr;
  QLineEdit* after_ = nullptr;  // the control after the log

  LogFindBar* Bar() { return LogFind::For(view_)->Bar(); }
  // Whether any of the text shows as selected or found: a colour other than the base's and
  // the text's.
  bool Marked() {
    const QImage shown = view_->viewport()->grab().toImage();
    const QPalette& colours = view_->palette();
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const QColor pixel = shown.pixelColor(x, y);
        if (pixel != colours.color(QPalette::Base) && pixel != colours.color(QPalette::Text) &&
            pixel.saturation() > 0)
          return true;
      }
    }
    return false;
  }
  QString Count() { return Bar()->count->text(); }

  // Opens the bar, types `typed` and waits until the whole log has been searched.
  void Search(const QString& typed) {
    LogFind::For(view_)->Open();
    Bar()->text->setText(typed);
    QTRY_VERIFY_WITH_TIMEOUT(!LogFind::For(view_)->Searching(), 10000);
  }

 private slots:
  void init() {
    window_ = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window_.get());
    view_ = new LogView(window_.get());
    LogFind::Attach(view_);  // as every log of the window has its find
    after_ = new QLineEdit(window_.get());
    column->addWidget(view_);
    column->addWidget(after_);
    window_->resize(600, 300);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    SetSaveNameChooser({});
    window_.reset();
  }

  void find_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<int>("enters");  // Enter presses after typing
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("count");
    const QByteArray traps("Trap a\ntrap b TRAP\r\nlast");
    QTest::newRow("case on") << traps << "Trap" << true << 0 << 0 << 0 << "Trap"
                             << "1 of 1";
    QTest::newRow("case off") << traps << "trap" << false << 2 << 1 << 7 << "TRAP"
                              << "3 of 3";
    QTest::newRow("utf-8 line") << QByteArray("x\ncaf\xC3\xA9 ok")
                                << QString::fromUtf8("\xC3\xA9 o") << true << 0 << 1 << 3
                                << QString::fromUtf8("\xC3\xA9 o") << "1 of 1";
    QTest::newRow("latin-1 line") << QByteArray("caf\xE9 \xFF ok") << QString::fromUtf8("\xC3\x89")
                                  << false << 0 << 0 << 3 << QString::fromLatin1("\xE9")
                                  << "1 of 1";
    QTest::newRow("no match") << traps << "xyz" << false << 1 << 0 << 0 << ""
                              << "No matches";
    QTest::newRow("wrap-around") << QByteArray("x\ny x x") << "x" << true << 3 << 0 << 0 << "x"
                                 << "1 of 3";
  }
  void find() {
    QFETCH(QByteArray, text);
    QFETCH(QString, typed);
    QFETCH(bool, matchCase);
    QFETCH(int, enters);
    view_->SetText(text.toStdString());
    LogFind::For(view_)->Open();
    Bar()->matchCase->setChecked(matchCase);
    Search(typed);
    for (int i = 0; i < enters; ++i) QTest::keyClick(Bar()->text, Qt::Key_Return);
    QFETCH(int, line);
    QFETCH(int, index);
    QFETCH(QString, selected);
    QFETCH(QString, count);
    QCOMPARE(view_->SelectedText(), selected);
    QCOMPARE(std::min(view_->Anchor(), view_->Caret()),
             (LogView::Position{static_cast<std::size_t>(line), index}));
    QCOMPARE(Count(), count);
    if (view_->HasSelection()) {  // Shift+Enter goes back over the wrap
      QTest::keyClick(Bar()->text, Qt::Key_Return, Qt::ShiftModifier);
      QTest::keyClick(Bar()->text, Qt::Key_Return);
      QCOMPARE(view_->SelectedText(), selected);
    }
  }

  // A longer text that matches nowhere leaves nothing marked of the shorter one's match.
  void noMatchLeavesNoEarlierMatchMarked() {
    view_->SetText("trap a\nb");
    Search("tr");
    QCOMPARE(view_->SelectedText(), QString("tr"));
    QVERIFY(Marked());
    Search("trx");
    QCOMPARE(Count(), QString("No matches"));
    QVERIFY(!view_->HasSelection());
    QVERIFY(!Marked());
  }

  void matchOnTheLastLineOfAGrowingLog() {
    view_->SetText("one\ntwo");
    Search("needle");
    QCOMPARE(Count(), QString("No matches"));
    view_->AppendLines("three needle");
    QTRY_COMPARE(Count(), QString("1 match"));
    QTest::keyClick(view_, Qt::Key_F3);
    QCOMPARE(view_->Caret(), (LogView::Position{2, 12}));
    QCOMPARE(Count(), QString("1 of 1"));
  }

  void linesAddedDuringALongSearchAreShownAndSearched() {
    std::string big;
    for (int i = 0; i < 400000; ++i) big += "trap " + std::to_string(i) + " from 10.0.0.1\n";
    view_->SetText(big + "hit");
    LogFind::For(view_)->Open();
    QTest::keyClicks(Bar()->text, "hit");
    view_->AppendLines("second hit");
    QTRY_VERIFY_WITH_TIMEOUT(!LogFind::For(view_)->Searching(), 20000);
    QTRY_COMPARE(LogFind::For(view_)->MatchCount(), std::size_t{2});
    QCOMPARE(view_->LineText(view_->LineCount() - 1), QString("second hit"));
  }

  // The find is the view's child, beside its text: a log that goes while its find still
  // reads the lines on its thread stops that search before the lines go (the sanitizer build
  // sees any read after).
  void aLogThatGoesWhileSearchedEndsTheSearchFirst() {
    std::string big;
    for (int i = 0; i < 400000; ++i) big += "trap " + std::to_string(i) + " from 10.0.0.1\n";
    view_->SetText(big);
    LogFind::For(view_)->Open();
    QTest::keyClicks(Bar()->text, "hit");
    QVERIFY(LogFind::For(view_)->Searching());
    QPointer<LogFind> find = LogFind::For(view_);
    delete view_;
    view_ = nullptr;
    QVERIFY(find.isNull());
  }

  void aSearchTypedJustAfterAnotherEndedCountsAllItsMatches() {
    std::string big;
    for (int i = 0; i < 400000; ++i) big += "trap " + std::to_string(i) + " from 10.0.0.1\n";
    view_->SetText(big);
    LogFind::For(view_)->Open();
    Bar()->text->setText("no such text");
    // The first search ends on its thread while the window takes no turn, so the news of its
    // end is still on its way when the text changes.
    QThread::msleep(300);
    Bar()->text->setText("trap 1");
    QTRY_VERIFY_WITH_TIMEOUT(!LogFind::For(view_)->Searching(), 20000);
    // 1, 10-19, 100-199, ... 100000-199999.
    QCOMPARE(LogFind::For(view_)->MatchCount(), std::size_t{111111});
  }
  void filterFollowsAGrowingLog() {
    view_->SetText("a1\r\nb\r\na2");
    Search("a");
    Bar()->onlyMatching->setChecked(true);
    QCOMPARE(ShownLines(*view_), (QStringList{"a1", "a2"}));
    view_->AppendLines("b2");
    view_->AppendLines("a3\nb3\na4");
    QTRY_COMPARE(ShownLines(*view_), (QStringList{"a1", "a2", "a3", "a4"}));
    QCOMPARE(LogFind::For(view_)->MatchCount(), std::size_t{4});
    // Back to the whole log at the same line: a3 is line 4 of the whole log.
    view_->Select({2, 1}, {2, 1});
    Bar()->onlyMatching->setChecked(false);
    QCOMPARE(ShownLines(*view_), (QStringList{"a1", "b", "a2", "b2", "a3", "b3", "a4"}));
    QCOMPARE(view_->Caret(), (LogView::Position{4, 1}));
  }

  void save_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("onlyMatching");  // empty: the whole log
    QTest::addColumn<QByteArray>("saved");
    const QByteArray mixed("CR LF\r\nLatin-1 \xE9\rlone CR\nLF\r\n");
    QTest::newRow("exact bytes") << mixed << "" << mixed;
    QTest::newRow("the filter's lines")
        << QByteArray("a1\r\nb\r\na2\r\nb\r\n") << "a" << QByteArray("a1\r\na2");
  }
  void save() {
    QFETCH(QByteArray, text);
    QFETCH(QString, onlyMatching);
    view_->SetText(text.toStdString());
    if (!onlyMatching.isEmpty()) {
      Search(onlyMatching);
      Bar()->onlyMatching->setChecked(true);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("saved.log");
    QWidget* asked_by = nullptr;
    SetSaveNameChooser([&](QWidget* parent) {
      asked_by = parent;
      return path;
    });
    view_->setFocus();
    QTest::keyClick(view_, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked_by, static_cast<QWidget*>(view_));
    QFETCH(QByteArray, saved);
    QCOMPARE(FileBytes(path), saved);
  }

  void saveThatFailsSaysWhyAndWritesNothing() {
    testing_support::RecordingSink sink;
    view_->SetText("text");
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/saved.log");
    SetSaveNameChooser([&](QWidget*) { return path; });
    view_->SaveAs();
    QVERIFY(!QFile::exists(path));
    const auto status = sink.Texts(NotifyCode::StatusText);
    QCOMPARE(status.size(), std::size_t{1});
    QVERIFY2(status[0].rfind("Could not save " + path.toStdString() + ": ", 0) == 0,
             status[0].c_str());
    QCOMPARE(sink.Texts(NotifyCode::LogStamped), status);
  }

  // Opened on a log scrolled to its end, the bar takes room of its own below the text: the
  // last line stays in sight above it.
  void theOpenBarTakesRoomBelowTheLastLine() {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    view_->SetText(text + "last");
    QScrollBar* vertical = view_->verticalScrollBar();
    vertical->setValue(vertical->maximum());
    LogFind::For(view_)->Open();
    const QRect last = view_->CharacterRect({view_->LineCount() - 1, 0});
    QVERIFY(last.top() >= 0);
    QVERIFY2(last.bottom() < view_->viewport()->height(), "the last line is cut off");
    // The bar lies below the text, over none of it.
    QCOMPARE(Bar()->geometry().top(), view_->viewport()->geometry().bottom() + 1);
    QVERIFY(Bar()->geometry().bottom() < view_->height());
    QVERIFY(Bar()->height() > 0);
  }

  void keyboardAndFocus() {
    view_->SetText("alpha\nbeta");
    view_->setFocus();
    QTest::keyClick(view_, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(Bar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), Bar()->text);
    QTest::keyClick(Bar()->text, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Bar()->previous);
    for (QWidget* control :
         {static_cast<QWidget*>(Bar()->next), static_cast<QWidget*>(Bar()->matchCase),
          static_cast<QWidget*>(Bar()->onlyMatching), static_cast<QWidget*>(Bar()->close)}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), control);
      QVERIFY(!control->accessibleName().isEmpty());
    }
    Bar()->text->setFocus();
    QTest::keyClick(Bar()->text, Qt::Key_Escape);
    QVERIFY(!Bar()->isVisible());
    QCOMPARE(QApplication::focusWidget(), view_);
    // Closed, the bar is out of the way: Tab leaves the log for the next control.
    QTest::keyClick(view_, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after_);
  }
};

QTEST_MAIN(LogFindTest)
#include "log_find_test.moc"
