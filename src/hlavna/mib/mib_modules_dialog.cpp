/*
 * Lets the user edit the catalog's list of paths and see what the last load made of them. An edit
 * goes to the catalog, which starts a load when the paths changed, and the list is then filled
 * again from the catalog, which alone holds the paths. ShowLoad runs right after an edit, to show
 * that a load is running, and again on the catalog's Loaded signal, to show the result.
 */
#include "hlavna/mib/mib_modules_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "hlavna/mib/mib_catalog.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A read-only text the user can select and copy from, named by its caption.
QPlainTextEdit* CopyableList(const QString& name, QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // setReadOnly sets these flags itself and leaves out selection by keyboard, so this has to come
  // after it.
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setTabChangesFocus(true);
  memo->setAccessibleName(name);
  return memo;
}

QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The letter after the & in the caption becomes a shortcut that moves the focus to the buddy.
  label->setBuddy(buddy);
  return label;
}

// Makes an accessible name of a caption by taking out its marks: "Add F&older..." becomes "Add
// Folder".
QString Plain(QString caption) {
  return caption.remove(QLatin1Char('&')).remove(QStringLiteral("...")).remove(QLatin1Char(':'));
}

}  // namespace

// Below one second the time is rounded to whole milliseconds, so 0.4196 gives "420 ms"; from one
// second on it has two decimals, so 2.346 gives "2.35 s".
QString LoadTime(double seconds) {
  if (seconds < 1) return QStringLiteral("%1 ms").arg(std::lround(seconds * 1000));
  return QStringLiteral("%1 s").arg(seconds, 0, 'f', 2);
}

QString ProblemLines(const snmp::mib::LoadResult& load) {
  QStringList lines;
  for (const snmp::mib::LoadProblem& problem : load.problems) {
    QString line;
    if (!problem.file.empty()) {
      line = Text(problem.file);
      if (problem.line > 0) line += QLatin1Char(':') + QString::number(problem.line);
      line += QStringLiteral(": ");
    }
    lines << line + Text(problem.message);
  }
  return lines.join(QLatin1Char('\n'));
}

QString MissingStandardText(const snmp::mib::LoadResult& load) {
  if (load.missing_standard.empty()) return {};
  QStringList names;
  for (const std::string& name : load.missing_standard) names << Text(name);
  // Both values go in through one arg() call, so a "%2" inside a module name would not be taken
  // for a placeholder.
  return QStringLiteral("Standard modules missing: %1. Debian's %2 package brings them; or add "
                        "a folder that has them.")
      .arg(names.join(QStringLiteral(", ")),
           QString::fromLatin1(snmp::mib::kStandardModulesPackage));
}

// The catalog is kept by reference, so it has to outlive the dialog.
MibModulesDialog::MibModulesDialog(MibCatalog& catalog, QWidget* parent)
    : QDialog(parent), catalog_(catalog) {
  setWindowTitle(tr("MIB Modules"));
  setObjectName(QStringLiteral("mibModulesDialog"));
  PathsLB = new QListWidget(this);
  PathsLB->setObjectName(QStringLiteral("PathsLB"));
  PathsLB->setAccessibleName(tr("Folders and files"));
  PathsLB->setMinimumWidth(480);
  AddFolderB = new QPushButton(tr("Add F&older..."), this);
  AddFileB = new QPushButton(tr("Add F&ile..."), this);
  RemoveB = new QPushButton(tr("&Remove"), this);
  LoadB = new QPushButton(tr("&Load"), this);
  LoadB->setToolTip(tr("Read the modules again, with the changes made to their files"));
  for (QPushButton* button : {AddFolderB, AddFileB, RemoveB, LoadB}) {
    button->setAccessibleName(Plain(button->text()));
    // Push buttons in a QDialog are auto-default, so Enter pressed in the list could otherwise set
    // off one of these.
    button->setAutoDefault(false);
  }
  LoadLB = new QLabel(this);
  LoadLB->setObjectName(QStringLiteral("LoadLB"));
  LoadLB->setTextFormat(Qt::PlainText);
  MissingLB = new QLabel(this);
  MissingLB->setObjectName(QStringLiteral("MissingLB"));
  // By default Qt guesses whether a label holds rich text; as plain text, a name with a "<" in it
  // shows as it is.
  MissingLB->setTextFormat(Qt::PlainText);
  MissingLB->setWordWrap(true);
  MissingLB->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ProblemsMM = CopyableList(tr("Problems"), this);
  ProblemsMM->setObjectName(QStringLiteral("ProblemsMM"));
  SearchOrderMM = CopyableList(tr("Search order"), this);
  SearchOrderMM->setObjectName(QStringLiteral("SearchOrderMM"));
  // About six lines high, which leaves the spare height to the problems, added below with a
  // stretch of 1.
  SearchOrderMM->setMaximumHeight(SearchOrderMM->fontMetrics().lineSpacing() * 6);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);

  auto* paths = new QGridLayout;
  // The list spans all five rows beside the buttons; the empty row 3 takes the spare height and so
  // keeps "Load" at the bottom.
  paths->addWidget(PathsLB, 0, 0, 5, 1);
  paths->addWidget(AddFolderB, 0, 1);
  paths->addWidget(AddFileB, 1, 1);
  paths->addWidget(RemoveB, 2, 1);
  paths->setRowStretch(3, 1);
  paths->addWidget(LoadB, 4, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Caption(tr("&Folders and files, searched before the system's:"), PathsLB,
                            this));
  layout->addLayout(paths);
  layout->addWidget(LoadLB);
  layout->addWidget(MissingLB);
  layout->addWidget(Caption(tr("&Problems:"), ProblemsMM, this));
  layout->addWidget(ProblemsMM, 1);
  layout->addWidget(Caption(tr("&Search order:"), SearchOrderMM, this));
  layout->addWidget(SearchOrderMM);
  layout->addWidget(Buttons);
  resize(720, 520);

  connect(AddFolderB, &QPushButton::clicked, this, &MibModulesDialog::AddFolder);
  connect(AddFileB, &QPushButton::clicked, this, &MibModulesDialog::AddFile);
  connect(RemoveB, &QPushButton::clicked, this, &MibModulesDialog::RemoveChosen);
  // Reload counts the load as pending before it returns, so ShowLoad already finds Loading() true
  // and says so.
  connect(LoadB, &QPushButton::clicked, this, [this] {
    catalog_.Reload();
    ShowLoad();
  });
  connect(PathsLB, &QListWidget::itemSelectionChanged, this, &MibModulesDialog::FollowSelection);
  // The Close button has the reject role, so a click on it arrives as rejected.
  connect(Buttons, &QDialogButtonBox::rejected, this, &MibModulesDialog::reject);
  connect(&catalog_, &MibCatalog::Loaded, this, &MibModulesDialog::ShowLoad);
  ShowPaths();
  ShowLoad();
}

void MibModulesDialog::AddFolder() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, tr("Add MIB Folder"), QDir::homePath());
  if (!folder.isEmpty()) AddPaths({folder});
}

void MibModulesDialog::AddFile() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, tr("Add MIB Files"), QDir::homePath(),
      tr("MIB modules (*.txt *.mib *.my *.smi);;All files (*)"));
  if (!files.isEmpty()) AddPaths(files);
}

void MibModulesDialog::AddPaths(const QStringList& paths) {
  QStringList absolute;
  // The catalog compares paths as text, so they are made absolute and cleaned first: /a/b/../c and
  // /a/c both become /a/c and count as one. Symbolic links are not resolved.
  for (const QString& path : paths) absolute << QDir::cleanPath(QDir(path).absolutePath());
  catalog_.AddUserPaths(absolute);
  ShowPaths();
  // The catalog appends new paths, so the last row is the one added last.
  PathsLB->setCurrentRow(PathsLB->count() - 1);
  ShowLoad();
}

void MibModulesDialog::RemoveChosen() {
  const int row = PathsLB->currentRow();
  // A row can stay current after its selection is cleared, so both are tested: only a path that
  // shows as chosen is removed.
  if (row < 0 || PathsLB->currentItem() == nullptr || !PathsLB->currentItem()->isSelected()) {
    return;
  }
  QStringList paths = catalog_.UserPaths();
  // ShowPaths lists the paths in the catalog's order, so the row is also the index here.
  paths.removeAt(row);
  catalog_.SetUserPaths(paths);
  ShowPaths();
  // Keeps the choice near its old place: removing row 2 of three gives min(2, 1) = 1, and removing
  // the only path gives -1, which chooses nothing.
  PathsLB->setCurrentRow(std::min(row, PathsLB->count() - 1));
  ShowLoad();
}

void MibModulesDialog::ShowPaths() {
  PathsLB->clear();
  PathsLB->addItems(catalog_.UserPaths());
  // Clearing the list may bring no signal of a changed selection, so the "Remove" button is
  // brought up to date directly.
  FollowSelection();
}

void MibModulesDialog::FollowSelection() {
  RemoveB->setEnabled(!PathsLB->selectedItems().isEmpty());
}

// While a load runs, only the status line says so: the missing modules and the problems are still
// those of the previous load, but the search order is already that of the current paths.
void MibModulesDialog::ShowLoad() {
  const snmp::mib::LoadResult& load = catalog_.LastLoad();
  if (catalog_.Loading()) {
    LoadLB->setText(tr("Loading..."));
  } else {
    const snmp::mib::Database& database = *load.database;
    LoadLB->setText(tr("%1 modules, %2 nodes, loaded in %3")
                        .arg(database.Modules().size())
                        .arg(database.Nodes().size() - 1)
                        .arg(LoadTime(load.seconds)));
  }
  LoadLB->setAccessibleName(LoadLB->text());
  const QString missing = MissingStandardText(load);
  MissingLB->setText(missing);
  // A hidden label takes no room in the layout.
  MissingLB->setVisible(!missing.isEmpty());
  const QString problems = ProblemLines(load);
  ProblemsMM->setPlainText(problems.isEmpty() ? tr("(none)") : problems);
  QStringList order;
  for (const std::string& path : catalog_.SearchPaths()) order << Text(path);
  SearchOrderMM->setPlainText(order.join(QLatin1Char('\n')));
}

void ShowMibModulesDialog(MibCatalog& catalog, QWidget* parent) {
  // Looks only among the direct children of `parent`, so each parent has a dialog of its own;
  // `parent` must not be null.
  auto* open = parent->findChild<MibModulesDialog*>(QString(), Qt::FindDirectChildrenOnly);
  if (open == nullptr) {
    open = new MibModulesDialog(catalog, parent);
    // A closed dialog is deleted, so the next call finds none and builds a new one from the
    // catalog's current state.
    open->setAttribute(Qt::WA_DeleteOnClose);
  }
  open->show();
  open->raise();
  open->activateWindow();
}
