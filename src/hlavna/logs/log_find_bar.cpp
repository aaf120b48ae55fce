/*
 * Lays out a row of search controls and turns clicks and keys into two signals, step and
 * closeRequested. The constructor makes the controls as children of the bar, which therefore
 * deletes them. Enter is caught by an event filter before the text field sees it, while Escape and
 * F3 reach keyPressEvent once the focused control has passed them up. The count label starts
 * empty, and nothing here fills it.
 */
#include "hlavna/logs/log_find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Hands back the pointer with its own type, so a control is created, named and stored in one
// expression.
template <class Control>
Control* Named(Control* control, const char* name, const QString& accessible) {
  control->setObjectName(QString::fromLatin1(name));
  control->setAccessibleName(accessible);
  return control;
}

QToolButton* NewButton(QWidget* bar, const char* name, const QString& caption,
                       const QString& accessible) {
  auto* button = Named(new QToolButton(bar), name, accessible);
  button->setText(caption);
  button->setToolTip(accessible);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

LogFindBar::LogFindBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("findBar"));
  setAutoFillBackground(true);
  auto* label = new QLabel(tr("Find:"), this);
  text = Named(new QLineEdit(this), "findText", tr("Find"));
  text->setClearButtonEnabled(true);
  label->setBuddy(text);
  previous = NewButton(this, "findPrevious", QStringLiteral("\u25B2"), tr("Previous match"));
  next = NewButton(this, "findNext", QStringLiteral("\u25BC"), tr("Next match"));
  matchCase = Named(new QCheckBox(tr("Match case"), this), "matchCase", tr("Match case"));
  onlyMatching = Named(new QCheckBox(tr("Only matching lines"), this), "onlyMatching",
                       tr("Only matching lines"));
  count = Named(new QLabel(this), "findCount", tr("Matches"));
  close = NewButton(this, "findClose", QStringLiteral("\u2715"), tr("Close find bar"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  for (QWidget* control : std::initializer_list<QWidget*>{label, text, previous, next, matchCase,
                                                          onlyMatching, count}) {
    row->addWidget(control);
  }
  // Index 1 is the text field, right after the label, so it takes the spare width.
  row->setStretch(1, 1);
  row->addStretch();
  row->addWidget(close);

  text->installEventFilter(this);
  connect(next, &QToolButton::clicked, this, [this] { emit step(true); });
  connect(previous, &QToolButton::clicked, this, [this] { emit step(false); });
  connect(close, &QToolButton::clicked, this, &LogFindBar::closeRequested);
}

bool LogFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      emit step((key->modifiers() & Qt::ShiftModifier) == 0);
      // Consumed here, so Enter goes on neither to the field nor to the window.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void LogFindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    emit closeRequested();
  } else if (event->key() == Qt::Key_F3) {
    // Shift+F3 leaves the masked bit set, so the comparison is false and step(false) goes back.
    emit step((event->modifiers() & Qt::ShiftModifier) == 0);
  } else {
    QWidget::keyPressEvent(event);
  }
}
