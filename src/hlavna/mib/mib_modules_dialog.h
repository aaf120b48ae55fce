// Settings > "MIB Modules...": the folders and files the user added, searched before the
// system's, and what the last load made of them: modules and nodes, the time it took, every
// problem by file and line, the search order and the standard modules none of them has. A
// change loads again at once; the load runs off the window's thread and the dialog follows it.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "snmp/mib_loader/mib_loader.h"

class MibCatalog;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// "420 ms", "2.35 s".
QString LoadTime(double seconds);
// The last load's problems, one "FILE:LINE: message" a line ("FILE: message" without a line).
QString ProblemLines(const snmp::mib::LoadResult& load);
// The standard modules a load lacks and where they come from; empty when none is missing.
QString MissingStandardText(const snmp::mib::LoadResult& load);

class MibModulesDialog : public QDialog {
  Q_OBJECT

 public:
  MibModulesDialog(MibCatalog& catalog, QWidget* parent);

  // What "Add Folder..." and "Add File..." do with the chosen paths.
  void AddPaths(const QStringList& paths);
  // What "Remove" does: the chosen path leaves the user's.
  void RemoveChosen();

  QListWidget* PathsLB;
  QPushButton* AddFolderB;
  QPushButton* AddFileB;
  QPushButton* RemoveB;
  QPushButton* LoadB;
  QLabel* LoadLB;     // "Loading..." or the modules, nodes and time of the last load
  QLabel* MissingLB;  // the standard modules that none of the paths has
  QPlainTextEdit* ProblemsMM;
  QPlainTextEdit* SearchOrderMM;
  QDialogButtonBox* Buttons;

 private:
  void AddFolder();
  void AddFile();
  void ShowPaths();
  // The last load's result, or that one is running.
  void ShowLoad();
  void FollowSelection();

  MibCatalog& catalog_;
};

// Opens the dialog, or brings it to the front when it is open already; not waited for.
void ShowMibModulesDialog(MibCatalog& catalog, QWidget* parent);
