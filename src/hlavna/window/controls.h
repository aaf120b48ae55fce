// Builders of the pages' controls: a name (tests and assistive technology find controls by
// it), a hint shown as tool tip and in the status bar, and the look each kind has here.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <type_traits>

class Anchors;
class QFrame;
class LogView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

void SetHint(QWidget* control, const char* hint);

template <class Control>
Control* Named(Control* control, const char* name, const char* hint = nullptr) {
  control->setObjectName(QString::fromLatin1(name));
  if constexpr (std::is_base_of_v<QWidget, Control>) {
    if (hint != nullptr) SetHint(control, hint);
  }
  return control;
}

// Keeps a frame whole at fractional scale factors (memos, logs, tables, the trend).
void KeepFrameWhole(QFrame* frame);

QPlainTextEdit* NewMemo(QWidget* page, const char* name, const char* hint, bool read_only = true);
// A log the program writes and the user only reads, in the logs' font.
LogView* NewLog(QWidget* page, const char* name, const char* hint);
QSpinBox* NewSpin(QWidget* page, const char* name, int minimum, int maximum, int value,
                  const char* hint);
QComboBox* NewList(QWidget* page, const char* name, const QStringList& items, int selected,
                   const char* hint);
QLineEdit* NewHexEdit(QWidget* page, const char* name, const char* text, const char* hint);
QLabel* NewSizeLabel(QWidget* page, const char* name);
// A labeled edit: the edit at its design place, its caption above it as the edit's buddy.
QLineEdit* NewLabeledEdit(Anchors& anchors, QWidget* page, const char* name, const char* caption,
                          const QString& text, QRect design, unsigned anchor,
                          const char* hint = nullptr);
