// File > "Save Watch List As...": where to save, and whether the communities and passwords go
// into the file too (off unless ticked).
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

struct SaveWatchListChoice {
  QString path;
  bool with_secrets = false;
};

class SaveWatchListDialog : public QDialog {
  Q_OBJECT

 public:
  // `path`: the file offered, e.g. the list last opened or saved.
  SaveWatchListDialog(const QString& path, QWidget* parent);
  SaveWatchListChoice Choice() const;
  // Asks before replacing a file that exists, unless Browse... has just asked.
  void accept() override;

  QLineEdit* PathED;
  QPushButton* BrowseB;
  QCheckBox* SecretsCB;
  QDialogButtonBox* Buttons;

 private:
  void Browse();
  void FollowPath();

  QString confirmed_;  // the path whose replacement Browse... confirmed
};

// Runs the dialog; nothing when it was cancelled.
std::optional<SaveWatchListChoice> AskSaveWatchList(const QString& path, QWidget* parent);
