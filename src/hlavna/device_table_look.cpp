/*
 * Adjusts the style option after the base delegate has filled it from the model; done earlier, the
 * changes could be overwritten.
 */
#include "hlavna/device_table_look.h"

#include "hlavna/device_columns.h"
#include "hlavna/log_font.h"

void DeviceTableLook::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == kNumberColumn) {
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
  } else if (index.column() == kSerialColumn) {
    option->font = LogFont();
    // The metrics do not follow the font by themselves.
    option->fontMetrics = QFontMetrics(option->font);
  }
}
