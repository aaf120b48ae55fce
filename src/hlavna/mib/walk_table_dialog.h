// "Show as Table": the walked tables as rows by columns, one table at a time, chosen from a
// drop-down when the walk met several. The dialog shows what the walk had when it was
// opened; it stays open beside the page.
#pragma once

#include <QDialog>
#include <vector>

#include "hlavna/mib/walk_table.h"

class QComboBox;
class QTableView;
class WalkTableModel;

class WalkTableDialog : public QDialog {
  Q_OBJECT

 public:
  explicit WalkTableDialog(QWidget* parent = nullptr);

  // Shows `tables`, the first of them, or the one of the same name shown before.
  void SetTables(std::vector<WalkTable> tables);
  const WalkTable* Shown() const;
  // The rows selected (all when none is) as tab-separated text, the header line first.
  QString SelectedText() const;

  QComboBox* TablesCB = nullptr;
  QTableView* TableTV = nullptr;

 private:
  void Show(int table);
  void Copy(bool whole_table);

  std::vector<WalkTable> tables_;
  WalkTableModel* model_ = nullptr;
};
