#include "hlavna/window/controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <string>

#include "hlavna/window/anchors.h"
#include "hlavna/logs/log_find.h"
#include "hlavna/logs/log_font.h"
#include "hlavna/logs/log_view.h"

namespace {
constexpr int kEditHeight = 23;
constexpr int kLabelAbove = 17;
}  // namespace

void SetHint(QWidget* control, const char* hint) {
  control->setToolTip(QString::fromUtf8(hint));
  control->setStatusTip(QString::fromUtf8(hint));
}

namespace {

// Styles draw a scroll area's frame as lines centred on the edges of its rectangle, half of
// each outside it. At a fractional scale (1.25, 1.5) that half can round away a whole side;
// drawn half a pixel further in, every line lies inside the rectangle.
class WholeFrameStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_Frame) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    painter->save();
    painter->translate(0.5, 0.5);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    painter->restore();
  }

  // One for the application, gone with it.
  static QStyle* Instance() {
    static QPointer<QStyle> style;
    if (style.isNull()) {
      style = new WholeFrameStyle;
      style->setParent(qApp);
    }
    return style;
  }
};

}  // namespace

void KeepFrameWhole(QFrame* frame) {
  frame->setStyle(WholeFrameStyle::Instance());
  // A scroll area's viewport's rounded device rectangle can also cover a line of the frame:
  // the frame paints the background, the viewport none.
  frame->setBackgroundRole(QPalette::Base);
  frame->setAutoFillBackground(true);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(frame)) {
    area->viewport()->setAutoFillBackground(false);
  }
}

QPlainTextEdit* NewMemo(QWidget* page, const char* name, const char* hint, bool read_only) {
  auto* memo = Named(new QPlainTextEdit(page), name, hint);
  memo->setReadOnly(read_only);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  KeepFrameWhole(memo);
  return memo;
}

LogView* NewLog(QWidget* page, const char* name, const char* hint) {
  auto* log = Named(new LogView(page), name, hint);
  LogFind::Attach(log);
  log->setFont(LogFont());
  KeepFrameWhole(log);
  return log;
}

QSpinBox* NewSpin(QWidget* page, const char* name, int minimum, int maximum, int value,
                  const char* hint) {
  auto* spin = Named(new QSpinBox(page), name, hint);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

QComboBox* NewList(QWidget* page, const char* name, const QStringList& items, int selected,
                   const char* hint) {
  auto* list = Named(new QComboBox(page), name, hint);
  list->addItems(items);
  list->setCurrentIndex(selected);
  // The drop-down shows every item whole. Styles that draw it as a menu take the text after a
  // tab for a shortcut and put it at the right edge, cut, and make the list only as wide as
  // the box; drawn as a list, a tab moves on to the next tab stop and the list is made as
  // wide as its widest item.
  list->setItemDelegate(new QStyledItemDelegate(list));
  QAbstractItemView* popup = list->view();
  popup->setMinimumWidth(popup->sizeHintForColumn(0) + 2 * popup->frameWidth());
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
  label->setBuddy(edit);
  const QRect box(design.left(), design.top(), design.width(), kEditHeight);
  anchors.Place(edit, box, anchor);
  anchors.Place(label, QRect(design.left(), design.top() - kLabelAbove, design.width(), 16),
                anchor);
  return edit;
}
