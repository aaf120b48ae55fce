// The find bar of a log: the text to find, next and previous, "Match case", "Only matching
// lines" and how many matches there are. It only asks; LogFind (log_find.h) does the finding.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class LogFindBar : public QWidget {
  Q_OBJECT

 public:
  explicit LogFindBar(QWidget* parent = nullptr);

  QLineEdit* text = nullptr;
  QToolButton* previous = nullptr;
  QToolButton* next = nullptr;
  QCheckBox* matchCase = nullptr;
  QCheckBox* onlyMatching = nullptr;
  QLabel* count = nullptr;
  QToolButton* close = nullptr;

 signals:
  // Enter, F3 and the Next button go forward; with Shift, and the Previous button, back.
  void step(bool forward);
  void closeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
