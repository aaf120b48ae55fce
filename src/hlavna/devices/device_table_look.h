// How the devices table draws its cells: the number column right-aligned, the serial / MAC
// column of the device rows in a small fixed-width font so that MAC addresses line up.
#pragma once

#include <QStyledItemDelegate>

class DeviceTableLook : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Public so that the looks can be checked without painting.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
