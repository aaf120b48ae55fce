/*
 * Shows one of several walked tables in a grid and copies it as tab-separated text. The dialog
 * owns the tables, while the model only points at the one picked in the combo box, so SetTables
 * detaches the model before replacing them. Combo box entries and tables_ share the same
 * positions, which is how Shown and Show find the table. Both copy commands end in Copy, which
 * takes either the whole table or the selected rows.
 */
#include "hlavna/mib/walk_table_dialog.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "hlavna/mib/walk_table_model.h"
#include "hlavna/window/event_hook.h"

WalkTableDialog::WalkTableDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WalkTableDialog"));
  setWindowTitle(tr("Walk as Table"));
  model_ = new WalkTableModel(this);

  TablesCB = new QComboBox(this);
  TablesCB->setObjectName(QStringLiteral("TablesCB"));
  TablesCB->setAccessibleName(tr("Table"));
  TablesCB->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* tables_label = new QLabel(tr("&Table:"), this);
  tables_label->setBuddy(TablesCB);

  TableTV = new QTableView(this);
  TableTV->setObjectName(QStringLiteral("TableTV"));
  TableTV->setAccessibleName(tr("Walked table"));
  TableTV->setModel(model_);
  TableTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  TableTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Lets Tab move on to the next widget instead of stepping through the cells.
  TableTV->setTabKeyNavigation(false);
  TableTV->setWordWrap(false);
  TableTV->horizontalHeader()->setStretchLastSection(true);
  const int row_height = TableTV->fontMetrics().height() + 4;
  // The minimum is lowered along with the default, since a style's larger minimum would otherwise
  // keep the rows taller.
  TableTV->verticalHeader()->setMinimumSectionSize(row_height);
  TableTV->verticalHeader()->setDefaultSectionSize(row_height);

  auto* copy_rows = new QAction(tr("&Copy Rows"), TableTV);
  copy_rows->setShortcut(QKeySequence::Copy);
  // Limits the shortcut to when the table itself has the focus.
  copy_rows->setShortcutContext(Qt::WidgetShortcut);
  auto* copy_table = new QAction(tr("Copy &Table"), TableTV);
  TableTV->addAction(copy_rows);
  TableTV->addAction(copy_table);
  TableTV->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(copy_rows, &QAction::triggered, this, [this] { Copy(false); });
  // The view would copy its current cell alone when the shortcut does not reach the action.
  EventHook::Install(TableTV, QEvent::KeyPress, [this](QEvent* event) {
    if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
    Copy(false);
    return true;
  });
  connect(copy_table, &QAction::triggered, this, [this] { Copy(true); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* copy_button = buttons->addButton(tr("Copy &Table"), QDialogButtonBox::ActionRole);
  copy_button->setObjectName(QStringLiteral("CopyTableB"));
  connect(copy_button, &QPushButton::clicked, this, [this] { Copy(true); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* top = new QHBoxLayout;
  top->addWidget(tables_label);
  top->addWidget(TablesCB);
  top->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(TableTV, 1);
  layout->addWidget(buttons);
  resize(760, 420);

  connect(TablesCB, &QComboBox::currentIndexChanged, this, &WalkTableDialog::Show);
}

void WalkTableDialog::SetTables(std::vector<WalkTable> tables) {
  // Must be read while tables_ and the combo box still describe the old set.
  const QString before = Shown() != nullptr ? Shown()->name : QString();
  // The model's pointer leads into tables_ and would dangle once the vector is replaced.
  model_->SetTable(nullptr);
  tables_ = std::move(tables);
  // Clearing and filling the combo box would emit currentIndexChanged and call Show on a
  // half-filled list. Signals stay blocked to the end, so Show is called directly below.
  const QSignalBlocker quiet(TablesCB);
  TablesCB->clear();
  // Stays at the first table unless one has the name shown before.
  int again = 0;
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    const WalkTable& table = tables_[i];
    TablesCB->addItem(tr("%1 (%2 rows)").arg(table.name).arg(table.rows.size()));
    if (table.name == before) again = static_cast<int>(i);
  }
  TablesCB->setEnabled(tables_.size() > 1);
  // -1 means no selection; Show then leaves the model without a table.
  TablesCB->setCurrentIndex(tables_.empty() ? -1 : again);
  Show(TablesCB->currentIndex());
}

// The pointer is valid only until the next SetTables. It is null when nothing is selected.
const WalkTable* WalkTableDialog::Shown() const {
  const int current = TablesCB->currentIndex();
  return current >= 0 && current < static_cast<int>(tables_.size())
             ? &tables_[static_cast<std::size_t>(current)]
             : nullptr;
}

// Any index outside tables_, including the combo box's -1, empties the view.
void WalkTableDialog::Show(int table) {
  model_->SetTable(table >= 0 && table < static_cast<int>(tables_.size())
                       ? &tables_[static_cast<std::size_t>(table)]
                       : nullptr);
  TableTV->resizeColumnsToContents();
  // Caps the fitted widths so that one long value cannot push the other columns out of sight: 400
  // pixels becomes 240, while 90 stays.
  for (int column = 0; column < model_->columnCount(); ++column) {
    TableTV->setColumnWidth(column, std::min(TableTV->columnWidth(column), 240));
  }
}

QString WalkTableDialog::SelectedText() const {
  const WalkTable* table = Shown();
  if (table == nullptr) return {};
  QModelIndexList selected = TableTV->selectionModel()->selectedRows();
  if (selected.isEmpty()) return table->Text();
  // selectedRows does not promise table order, for example when rows are picked one by one;
  // indexes sort by row first, so the text follows the view.
  std::sort(selected.begin(), selected.end());
  QString text = table->HeaderText() + QLatin1Char('\n');
  for (const QModelIndex& row : selected) {
    text += table->RowText(static_cast<std::size_t>(row.row())) + QLatin1Char('\n');
  }
  return text;
}

// With no table shown the text is empty, and the clipboard keeps what it had.
void WalkTableDialog::Copy(bool whole_table) {
  const QString text =
      whole_table ? (Shown() != nullptr ? Shown()->Text() : QString()) : SelectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}
