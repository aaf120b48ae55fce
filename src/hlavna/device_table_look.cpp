#include "hlavna/device_table_look.h"

namespace {
constexpr int kNumberColumn = 0;
constexpr int kSerialColumn = 2;
}  // namespace

void DeviceTableLook::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == kNumberColumn) {
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
  } else if (index.column() == kSerialColumn) {
    QFont font(QStringLiteral("Lucida Console"), 8);
    font.setStyleHint(QFont::Monospace);
    option->font = font;
    option->fontMetrics = QFontMetrics(font);
  }
}
