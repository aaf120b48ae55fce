/*
 * Creates the pages' widgets with their common settings. Each widget gets the page as its Qt
 * parent, which then owns it, and passes through Named with its object name and, where there is
 * one, its hint. The labelled edit is also placed here, by registering it and its caption with the
 * anchors.
 */
#include "hlavna/controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <string>

#include "hlavna/anchors.h"
#include "hlavna/log_font.h"
#include "hlavna/log_view.h"

namespace {
constexpr int kEditHeight = 23;
constexpr int kLabelAbove = 17;
}  // namespace

void SetHint(QWidget* control, const char* hint) {
  control->setToolTip(QString::fromUtf8(hint));
  control->setStatusTip(QString::fromUtf8(hint));
}

QPlainTextEdit* NewMemo(QWidget* page, const char* name, const char* hint, bool read_only) {
  auto* memo = Named(new QPlainTextEdit(page), name, hint);
  memo->setReadOnly(read_only);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

LogView* NewLog(QWidget* page, const char* name, const char* hint) {
  auto* log = Named(new LogView(page), name, hint);
  log->setFont(LogFont());
  return log;
}

QSpinBox* NewSpin(QWidget* page, const char* name, int minimum, int maximum, int value,
                  const char* hint) {
  auto* spin = Named(new QSpinBox(page), name, hint);
  // The range goes first: a new spin box holds 0 to 99 and setValue clamps to the range in force,
  // so a value of 502 set earlier would become 99.
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

QComboBox* NewList(QWidget* page, const char* name, const QStringList& items, int selected,
                   const char* hint) {
  auto* list = Named(new QComboBox(page), name, hint);
  list->addItems(items);
  // The items must be in before this, since an index without an item selects nothing.
  list->setCurrentIndex(selected);
  return list;
}

QLineEdit* NewHexEdit(QWidget* page, const char* name, const char* text, const char* hint) {
  auto* edit = Named(new QLineEdit(QString::fromLatin1(text), page), name, hint);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, QColor(0, 128, 0));
  edit->setPalette(palette);
  return edit;
}

QLabel* NewSizeLabel(QWidget* page, const char* name) {
  auto* label =
      Named(new QLabel(QStringLiteral("0 B"), page), name, " Size of last data received ");
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QLineEdit* NewLabeledEdit(Anchors& anchors, QWidget* page, const char* name, const char* caption,
                          const QString& text, QRect design, unsigned anchor, const char* hint) {
  auto* edit = Named(new QLineEdit(text, page), name, hint);
  auto* label =
      Named(new QLabel(QString::fromUtf8(caption), page), (std::string(name) + "Label").c_str());
  // A shortcut letter marked with & in the caption moves the focus to the edit.
  label->setBuddy(edit);
  // The height of design is ignored. With a top of 50 the edit starts at 50 and is 23 high, while
  // the caption covers 33 to 48, leaving one free pixel row between them.
  const QRect box(design.left(), design.top(), design.width(), kEditHeight);
  anchors.Place(edit, box, anchor);
  anchors.Place(label, QRect(design.left(), design.top() - kLabelAbove, design.width(), 16),
                anchor);
  return edit;
}
