/*
 * Asks for a watch list's path and whether secrets go into the file, and returns both as a value;
 * nothing is written to disk here. Typing and the file chooser both end in the path field, and
 * each change of its text decides anew whether Save can be pressed. On Save, that text is compared
 * with the path last picked in the chooser, to tell whether a replace question is still due. The
 * caller gets a choice only when the dialog was accepted.
 */
#include "hlavna/window/save_watch_list_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kFilter = QStringLiteral("Watch lists (*.yaml *.yml);;All files (*)");

}  // namespace

SaveWatchListDialog::SaveWatchListDialog(const QString& path, QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Save Watch List As"));
  setObjectName(QStringLiteral("saveWatchListDialog"));
  PathED = new QLineEdit(path, this);
  PathED->setObjectName(QStringLiteral("watchListPathED"));
  PathED->setMinimumWidth(360);
  auto* caption = new QLabel(tr("&File:"), this);
  caption->setBuddy(PathED);
  PathED->setAccessibleName(tr("File"));
  BrowseB = new QPushButton(tr("&Browse..."), this);
  BrowseB->setObjectName(QStringLiteral("watchListBrowseB"));
  BrowseB->setAccessibleName(tr("Browse"));
  // Push buttons in a dialog are candidates for its default button; without this, Enter in the
  // path field could open the chooser instead of saving.
  BrowseB->setAutoDefault(false);
  SecretsCB = new QCheckBox(tr("&Include communities and passwords"), this);
  SecretsCB->setObjectName(QStringLiteral("watchListSecretsCB"));
  SecretsCB->setToolTip(
      tr("The file then holds the SNMP communities and the SNMPv3 passwords, "
         "and is made readable by you only"));
  SecretsCB->setStatusTip(SecretsCB->toolTip());
  Buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);

  auto* where = new QHBoxLayout;
  where->addWidget(caption);
  where->addWidget(PathED, 1);
  where->addWidget(BrowseB);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(where);
  layout->addWidget(SecretsCB);
  layout->addStretch();
  layout->addWidget(Buttons);

  connect(BrowseB, &QPushButton::clicked, this, &SaveWatchListDialog::Browse);
  connect(PathED, &QLineEdit::textChanged, this, &SaveWatchListDialog::FollowPath);
  connect(Buttons, &QDialogButtonBox::accepted, this, &SaveWatchListDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &SaveWatchListDialog::reject);
  // The field got its text before textChanged was connected, so Save's first state is set by this
  // call: an empty offered path starts with Save disabled.
  FollowPath();
}

SaveWatchListChoice SaveWatchListDialog::Choice() const {
  return {PathED->text().trimmed(), SecretsCB->isChecked()};
}

void SaveWatchListDialog::Browse() {
  QFileDialog chooser(this, tr("Save Watch List As"), PathED->text(), kFilter);
  chooser.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without a suffix gets one: "plant" comes back as "plant.yaml".
  chooser.setDefaultSuffix(QStringLiteral("yaml"));
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
  // Only this one path counts as confirmed. Choosing a.yaml and then typing b.yaml makes accept()
  // ask again if b.yaml exists.
  confirmed_ = chooser.selectedFiles().front();
  PathED->setText(confirmed_);
}

void SaveWatchListDialog::FollowPath() {
  Buttons->button(QDialogButtonBox::Save)->setEnabled(!PathED->text().trimmed().isEmpty());
}

void SaveWatchListDialog::accept() {
  const QString path = Choice().path;
  if (path.isEmpty()) return;
  if (path != confirmed_ && QFileInfo::exists(path)) {
    QMessageBox question(
        QMessageBox::Question, windowTitle(),
        tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::No, this);
    // A file name that looks like markup is shown as it is, not rendered.
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    // Returning without QDialog::accept() leaves the dialog open, so another path can be entered.
    if (question.exec() != QMessageBox::Yes) return;
  }
  QDialog::accept();
}

std::optional<SaveWatchListChoice> AskSaveWatchList(const QString& path, QWidget* parent) {
  SaveWatchListDialog dialog(path, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}
