/*
 * Presents the devices table to assistive technology as one flat list of children, header cells
 * first and then the cells of each row. A factory creates the table's interface, which makes cell
 * interfaces on demand and remembers their ids by child index. A cell stores only its row and
 * column and reads text, place and state from the live table at each question. When the model
 * changes the remembered cells are deleted, because the same index may then mean another cell.
 */
#include "hlavna/devices/device_table_accessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <utility>

#include "hlavna/devices/device_cell_index.h"
#include "hlavna/window/accessible_factory.h"

namespace {

// With -1 the common formula (row + 1) * columns + column gives just the column, which is the
// header cell's child index.
constexpr int kHeaderRow = -1;

// One cell of the devices table, or one of its header cells (row kHeaderRow).
class DeviceCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  DeviceCellAccessible(QTableView* table, int row, int column)
      : table_(table), row_(row), column_(column) {}

  // A cell can outlast what it describes: the table may be gone, or the model may have fewer rows
  // than when the cell was made. The methods that read the model check this first.
  bool isValid() const override {
    return table_ && column_ < table_->model()->columnCount() &&
           (IsHeader() || row_ < table_->model()->rowCount());
  }
  // A cell has no QObject of its own; it is reached through its parent, the table's interface.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return table_ ? table_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(table_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // Qt asks here for the cell half of the class. The explicit cast matters because the two base
  // classes lie at different addresses within the object.
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::TableCellInterface
               ? static_cast<QAccessibleTableCellInterface*>(this)
               : nullptr;
  }

  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    const QAbstractItemModel* model = table_->model();
    if (IsHeader()) {
      return kind == QAccessible::Name ? model->headerData(column_, Qt::Horizontal).toString()
                                       : QString();
    }
    switch (kind) {
      case QAccessible::Name: {
        // The accessible text wins if the model has one. DeviceTableModel answers only the display
        // and tooltip roles, so its cells are named by their displayed text and have no
        // description.
        const QString name = model->data(Index(), Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? model->data(Index(), Qt::DisplayRole).toString() : name;
      }
      case QAccessible::Description:
        return model->data(Index(), Qt::AccessibleDescriptionRole).toString();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}  // the cells are read-only

  // Accessibility works in screen coordinates. Header cells are measured in the header and data
  // cells in the viewport, so each is mapped from its own widget.
  QRect rect() const override {
    if (!isValid()) return {};
    if (IsHeader()) {
      const QHeaderView* header = table_->horizontalHeader();
      const QPoint corner =
          header->mapToGlobal(QPoint(header->sectionViewportPosition(column_), 0));
      return QRect(corner, QSize(header->sectionSize(column_), header->height()));
    }
    const QRect cell = table_->visualRect(Index());
    return QRect(table_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
  }
  QAccessible::Role role() const override {
    return IsHeader() ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    if (IsHeader()) {
      state.invisible = table_->horizontalHeader()->isHidden();
      return state;
    }
    // A cell scrolled out of the viewport still exists as a child but is reported invisible.
    state.invisible = !table_->viewport()->rect().intersects(table_->visualRect(Index()));
    if (table_->selectionMode() != QAbstractItemView::NoSelection) {
      state.selectable = true;
      state.selected = isSelected();
    }
    state.focusable = true;
    // The current cell counts as focused only while the table has the keyboard focus, the same
    // condition under which DeviceTable announces a focus change.
    state.focused = table_->hasFocus() && table_->currentIndex() == Index();
    return state;
  }

  bool isSelected() const override {
    return isValid() && !IsHeader() && table_->selectionModel()->isSelected(Index());
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    if (IsHeader() || !isValid()) return {};
    // The child index of a header cell is its column number, so the column can be passed straight
    // to child().
    return {parent()->child(column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return IsHeader() ? -1 : row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // Worked out afresh from the model's present column count; -1 if the table is gone.
  int ChildIndex() const {
    if (!table_) return -1;
    return IsHeader() ? column_ : DeviceCellChildIndex(*table_->model(), row_, column_);
  }

 private:
  bool IsHeader() const { return row_ == kHeaderRow; }
  // Meant for data cells of a live table: the table pointer is not checked here, and row -1 would
  // give an invalid index.
  QModelIndex Index() const { return table_->model()->index(row_, column_); }

  // QPointer turns null when the table is destroyed, which isValid() relies on.
  QPointer<QTableView> table_;
  int row_;
  int column_;
};

QAccessibleInterface* CreateDeviceTableAccessible(const QString& class_name, QObject* object) {
  // Qt offers each installed factory objects of many classes. Null means that this one does not
  // handle the object, so another factory can.
  if (class_name != QLatin1String("DeviceTable")) return nullptr;
  auto* table = qobject_cast<QTableView*>(object);
  return table != nullptr ? new DeviceTableAccessible(table) : nullptr;
}

}  // namespace

void InstallDeviceTableAccessibility() { InstallAccessibleFactory<CreateDeviceTableAccessible>(); }

DeviceTableAccessible::DeviceTableAccessible(QTableView* table)
    : QAccessibleWidget(table, QAccessible::Table) {}

// The cells are registered with Qt separately from the table's interface, so they have to be
// deleted along with it.
DeviceTableAccessible::~DeviceTableAccessible() { ForgetCells(); }

// The constructor accepts nothing but a QTableView, so the static cast holds.
QTableView* DeviceTableAccessible::Table() const { return static_cast<QTableView*>(widget()); }

int DeviceTableAccessible::ChildIndex(const QModelIndex& index) const {
  return DeviceCellChildIndex(*Table()->model(), index.row(), index.column());
}

void* DeviceTableAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

int DeviceTableAccessible::columnCount() const { return Table()->model()->columnCount(); }

int DeviceTableAccessible::rowCount() const { return Table()->model()->rowCount(); }

// The 1 stands for the header row: 6 columns and 3 rows give 6 * (1 + 3) = 24 children, numbered 0
// to 23.
int DeviceTableAccessible::childCount() const { return columnCount() * (1 + rowCount()); }

QAccessibleInterface* DeviceTableAccessible::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  // The same index yields the same interface until ForgetCells runs, so a client can compare and
  // keep cells between calls.
  if (const auto known = cells_.constFind(index); known != cells_.constEnd()) {
    return QAccessible::accessibleInterface(*known);
  }
  const int columns = columnCount();
  // Undoes DeviceCellChildIndex. With 6 columns, index 4 is header cell 4, while index 13 gives
  // row 13 / 6 - 1 = 1 and column 13 % 6 = 1. The header needs no case of its own for the column.
  const int row = index < columns ? kHeaderRow : index / columns - 1;
  auto* cell = new DeviceCellAccessible(Table(), row, index % columns);
  // Registering hands the cell over to Qt's accessibility cache; from here on it is deleted
  // through its id, not directly.
  cells_.insert(index, QAccessible::registerAccessibleInterface(cell));
  return cell;
}

int DeviceTableAccessible::indexOfChild(const QAccessibleInterface* child) const {
  // The cast gives null for a null pointer or an interface of another kind, and the parent check
  // turns away cells of another table.
  const auto* cell = dynamic_cast<const DeviceCellAccessible*>(child);
  return cell != nullptr && cell->parent() == this ? cell->ChildIndex() : -1;
}

QAccessibleInterface* DeviceTableAccessible::childAt(int x, int y) const {
  // The point comes in screen coordinates, but indexAt expects those of the viewport.
  const QPoint at = Table()->viewport()->mapFromGlobal(QPoint(x, y));
  const QModelIndex index = Table()->indexAt(at);
  return index.isValid() ? child(ChildIndex(index)) : nullptr;
}

QAccessibleInterface* DeviceTableAccessible::focusChild() const {
  const QModelIndex current = Table()->currentIndex();
  return current.isValid() ? child(ChildIndex(current)) : nullptr;
}

QAccessibleInterface* DeviceTableAccessible::cellAt(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
  return child(DeviceCellChildIndex(*Table()->model(), row, column));
}

int DeviceTableAccessible::selectedCellCount() const {
  return static_cast<int>(selectedCells().size());
}

QList<QAccessibleInterface*> DeviceTableAccessible::selectedCells() const {
  QList<QAccessibleInterface*> cells;
  for (const QModelIndex& index : Table()->selectionModel()->selectedIndexes()) {
    if (QAccessibleInterface* cell = child(ChildIndex(index))) cells.append(cell);
  }
  return cells;
}

QString DeviceTableAccessible::columnDescription(int column) const {
  return Table()->model()->headerData(column, Qt::Horizontal).toString();
}

QList<int> DeviceTableAccessible::selectedColumns() const {
  QList<int> columns;
  for (int column = 0; column < columnCount(); ++column) {
    if (isColumnSelected(column)) columns.append(column);
  }
  return columns;
}

QList<int> DeviceTableAccessible::selectedRows() const {
  QList<int> rows;
  for (int row = 0; row < rowCount(); ++row) {
    if (isRowSelected(row)) rows.append(row);
  }
  return rows;
}

bool DeviceTableAccessible::isColumnSelected(int column) const {
  // Without this an empty table would report every column as selected, since the loop would find
  // no cell to object.
  if (rowCount() == 0) return false;
  for (int row = 0; row < rowCount(); ++row) {
    if (!Table()->selectionModel()->isSelected(Table()->model()->index(row, column)))
      return false;
  }
  return true;
}

bool DeviceTableAccessible::isRowSelected(int row) const {
  return Table()->selectionModel()->isRowSelected(row);
}

// Selects or deselects one whole row or one whole column, as whole_row says; the other coordinate
// is ignored and the callers pass 0. The return value tells whether the request was valid, not
// whether the selection changed.
bool DeviceTableAccessible::Select(int row, int column, bool whole_row, bool on) {
  // With no rows a column would have no last cell to end the range at.
  if (Table()->selectionMode() == QAbstractItemView::NoSelection || rowCount() == 0) return false;
  if (whole_row ? (row < 0 || row >= rowCount()) : (column < 0 || column >= columnCount()))
    return false;
  const QAbstractItemModel* model = Table()->model();
  const QModelIndex first = whole_row ? model->index(row, 0) : model->index(0, column);
  // With 6 columns, row 2 becomes the range from (2, 0) to (2, 5); with 4 rows, column 3 becomes
  // (0, 3) to (3, 3).
  const QModelIndex last = whole_row ? model->index(row, columnCount() - 1)
                                     : model->index(rowCount() - 1, column);
  Table()->selectionModel()->select(
      QItemSelection(first, last),
      on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
  return true;
}

bool DeviceTableAccessible::selectRow(int row) { return Select(row, 0, true, true); }
bool DeviceTableAccessible::selectColumn(int column) { return Select(0, column, false, true); }
bool DeviceTableAccessible::unselectRow(int row) { return Select(row, 0, true, false); }
bool DeviceTableAccessible::unselectColumn(int column) { return Select(0, column, false, false); }

// Rows come and go with each discovery run; cells are made again when next asked for.
void DeviceTableAccessible::modelChange(QAccessibleTableModelChangeEvent*) { ForgetCells(); }

// Deletes each registered cell and then drops the ids, so that child() cannot look up a deleted
// one. Pointers handed out earlier are invalid after this.
void DeviceTableAccessible::ForgetCells() {
  for (const QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
  cells_.clear();
}
