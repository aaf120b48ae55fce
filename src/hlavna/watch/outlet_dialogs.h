// Watch > "Send to..." > "InfluxDB..." and "MQTT...": where to send the rows, traps and pushes,
// and the folder that keeps what waits for the peer; and that folder alone, for a watch list
// that names none. The dialogs check the form only; reaching the peer is the outlet's concern,
// said in its status. Passwords and tokens are asked each time, never shown back.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "komumikacna/outlets/influx_outlet.h"
#include "komumikacna/outlets/mqtt_outlet.h"

class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Where the window suggests keeping what waits for a peer: `kind` under its state folder.
QString SuggestedSpoolFolder(const QString& kind);

// The folder's edit, its Browse... and a note saying what is kept there.
class SpoolFolderField {
 public:
  SpoolFolderField(QWidget* dialog, QFormLayout* form, const QString& folder);
  // The folder as a full path ("~/" expanded); empty when none is given.
  QString Folder() const;
  // Why the folder cannot serve; empty when it can.
  QString Problem() const;

  QLineEdit* FolderED;
  QPushButton* BrowseB;
  QLabel* NoteLB;
};

// The common part: a form, the problem line and OK / Cancel; OK only when Problem() is empty.
class OutletDialog : public QDialog {
  Q_OBJECT

 public:
  void accept() override;

  QLabel* ProblemLB;
  QDialogButtonBox* Buttons;

 protected:
  OutletDialog(const char* name, const QString& title, QWidget* parent);
  // A line edit in the form with its caption as buddy and accessible name.
  QLineEdit* AddEdit(const char* name, const QString& caption, const QString& text,
                     const char* hint);
  // A file edit with a Browse... beside it.
  QLineEdit* AddFileEdit(const char* name, const QString& caption, const QString& text,
                         const char* hint);
  // Ends the form: the spool folder, the problem line and the buttons.
  void Finish(const QString& spool_folder);
  virtual QString Problem() const = 0;

  QFormLayout* form_;
  std::optional<SpoolFolderField> spool_;
};

class InfluxDialog : public OutletDialog {
  Q_OBJECT

 public:
  // `shown`: the address, user, CA file and spool folder offered (its secrets are not shown).
  InfluxDialog(const komumikacna::outlets::InfluxOptions& shown, QWidget* parent);
  komumikacna::outlets::InfluxOptions Options() const;
  QString Problem() const override;

  QLineEdit* UrlED;
  QLineEdit* UserED;
  QLineEdit* PasswordED;
  QLineEdit* TokenED;
  QLineEdit* CaED;
};

class MqttDialog : public OutletDialog {
  Q_OBJECT

 public:
  MqttDialog(const komumikacna::outlets::MqttOptions& shown, QWidget* parent);
  komumikacna::outlets::MqttOptions Options() const;
  QString Problem() const override;

  QPlainTextEdit* BrokersED;
  QLineEdit* PasswordED;
  QLineEdit* CaED;
  QLineEdit* PrefixED;
};

// The spool folder alone; nothing when cancelled.
class SpoolFolderDialog : public OutletDialog {
  Q_OBJECT

 public:
  SpoolFolderDialog(const QString& folder, QWidget* parent);
  QString Folder() const { return spool_->Folder(); }
  QString Problem() const override { return spool_->Problem(); }
};

std::optional<komumikacna::outlets::InfluxOptions> AskInflux(
    const komumikacna::outlets::InfluxOptions& shown, QWidget* parent);
std::optional<komumikacna::outlets::MqttOptions> AskMqtt(
    const komumikacna::outlets::MqttOptions& shown, QWidget* parent);
std::optional<QString> AskSpoolFolder(const QString& folder, QWidget* parent);
