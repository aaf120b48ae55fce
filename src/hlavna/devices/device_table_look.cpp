/*
 * Lets the base delegate fill the style option from the model, then overrides alignment or font
 * for two columns; the order keeps the overrides.
 */
#include "hlavna/devices/device_table_look.h"

#include "hlavna/devices/device_columns.h"
#include "hlavna/logs/log_font.h"

void DeviceTableLook::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (index.column() == kNumberColumn) {
    option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
  } else if (index.column() == kSerialColumn) {
    option->font = LogFont();
    // Layout uses the metrics, which do not follow the font by themselves.
    option->fontMetrics = QFontMetrics(option->font);
  }
}
