/*
 * Asks the user where samples are to be sent and where undelivered ones are kept, and returns the
 * checked answers as options, or nothing on cancel. Each dialog's constructor adds its own rows to
 * a shared form and then calls Finish, which appends the spool folder rows, the problem line and
 * the buttons. Pressing Send runs OutletDialog::accept, which closes the dialog only when Problem
 * returns an empty text. The Ask functions read the options after that, so what they return has
 * passed those checks. Paths are expanded the same way when checked and when returned.
 */
#include "hlavna/watch/outlet_dialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "hlavna/logs/display_text.h"
#include "komumikacna/outlets/mqtt_broker_url.h"

using komumikacna::outlets::InfluxOptions;
using komumikacna::outlets::MqttOptions;

namespace {

// Does for a leading ~ what a shell would, since Qt's file classes take it literally:
// ~/certs/ca.pem loses its first character and becomes the home path plus /certs/ca.pem. Another
// user's home, such as ~ann/x, is returned unchanged.
QString Expanded(const QString& path) {
  const QString trimmed = path.trimmed();
  if (trimmed == QStringLiteral("~")) return QDir::homePath();
  if (trimmed.startsWith(QStringLiteral("~/"))) return QDir::homePath() + trimmed.mid(1);
  return trimmed;
}

// Why the CA file given cannot serve; empty when none is given or it is a file.
QString CaProblem(const QLineEdit* edit) {
  // The file is optional, so an empty field is no problem. A folder is reported just like a
  // missing file, because isFile is false for both.
  const QString path = Expanded(edit->text());
  if (path.isEmpty() || QFileInfo(path).isFile()) return {};
  return QStringLiteral("There is no CA file at %1.").arg(path);
}

QPushButton* NewBrowse(QWidget* dialog, const char* name, const QString& caption,
                       const QString& accessible) {
  auto* button = new QPushButton(caption, dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(accessible);
  // Push buttons in a QDialog are auto-default, so Enter could otherwise open the file chooser
  // instead of pressing Send.
  button->setAutoDefault(false);
  return button;
}

QWidget* Beside(QWidget* dialog, QWidget* edit, QPushButton* button) {
  auto* row = new QWidget(dialog);
  auto* layout = new QHBoxLayout(row);
  // Without margins the edit lines up with the fields that sit in the form directly; the stretch
  // of 1 below gives it all the spare width.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  return row;
}

// The form's caption of `field`, made its buddy; the caption is the field's accessible name.
void AddCaptioned(QWidget* dialog, QFormLayout* form, const QString& caption, QWidget* field,
                  QWidget* row) {
  // The label is built by hand because `row` may be the container from Beside, while the shortcut
  // must focus the edit inside it. The accessible name drops the caption's marks: "&CA file:"
  // becomes "CA file".
  auto* label = new QLabel(caption, dialog);
  label->setBuddy(field);
  field->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
  form->addRow(label, row);
}

}  // namespace

// An empty XDG_STATE_HOME counts as unset. With it unset, kind "influx" gives
// .local/state/kovraf/spool/influx under the home folder, and an empty kind gives the same path
// without the last part. Nothing is created here.
QString SuggestedSpoolFolder(const QString& kind) {
  const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
  const QString state = xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/state") : xdg;
  return state + QStringLiteral("/kovraf/spool") + (kind.isEmpty() ? QString() : u'/' + kind);
}

// ---- the spool folder ----

SpoolFolderField::SpoolFolderField(QWidget* dialog, QFormLayout* form, const QString& folder) {
  FolderED = new QLineEdit(folder, dialog);
  FolderED->setObjectName(QStringLiteral("spoolFolderED"));
  FolderED->setMinimumWidth(360);
  BrowseB = NewBrowse(dialog, "spoolBrowseB", QStringLiteral("Bro&wse..."),
                      QStringLiteral("Browse for the spool folder"));
  AddCaptioned(dialog, form, QStringLiteral("&Spool folder:"), FolderED,
               Beside(dialog, FolderED, BrowseB));
  NoteLB = new QLabel(
      QStringLiteral("What waits for the peer is kept in this folder (made when missing) until "
                     "it is delivered, across restarts; nothing is written there unless you "
                     "confirm it here."),
      dialog);
  NoteLB->setObjectName(QStringLiteral("spoolNoteLB"));
  NoteLB->setWordWrap(true);
  form->addRow(QString(), NoteLB);
  // The lambda keeps `this`, so the field must stay at one address while the dialog lives; Finish
  // therefore constructs it in place. The chooser opens at the folder now typed.
  QObject::connect(BrowseB, &QPushButton::clicked, dialog, [this, dialog] {
    const QString chosen =
        QFileDialog::getExistingDirectory(dialog, QStringLiteral("Spool Folder"), Folder());
    // A cancelled chooser returns an empty string, which must not wipe what was typed.
    if (!chosen.isEmpty()) FolderED->setText(chosen);
  });
}

// The one form of the folder that both the check and the options use: /var/spool//site/../kovraf/
// comes out as /var/spool/kovraf.
QString SpoolFolderField::Folder() const {
  const QString folder = Expanded(FolderED->text());
  return folder.isEmpty() ? folder : QDir::cleanPath(folder);
}

// Checks run from missing to unusable, and the first hit is reported. A relative path is refused
// because its meaning would depend on the working directory; ~ann/x fails here too, as it is not
// expanded. A folder that does not exist yet passes, in keeping with the note under the field.
QString SpoolFolderField::Problem() const {
  const QString folder = Folder();
  if (folder.isEmpty()) return QStringLiteral("Choose a spool folder.");
  if (QDir::isRelativePath(folder)) {
    return QStringLiteral("The spool folder must be a full path, e.g. %1.")
        .arg(SuggestedSpoolFolder(QString()));
  }
  const QFileInfo info(folder);
  if (info.exists() && !info.isDir()) return QStringLiteral("%1 is not a folder.").arg(folder);
  return {};
}

// ---- the common part ----

OutletDialog::OutletDialog(const char* name, const QString& title, QWidget* parent)
    : QDialog(parent), form_(new QFormLayout) {
  // The form has no parent yet and gets its owner when Finish adds it to the dialog's layout. The
  // problem line and the buttons are made here but also placed there, so that they come below the
  // rows a derived dialog adds.
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(title);
  ProblemLB = new QLabel(this);
  ProblemLB->setObjectName(QStringLiteral("problemLB"));
  // The problem texts quote what the user typed, which must not be rendered as markup.
  ProblemLB->setTextFormat(Qt::PlainText);
  ProblemLB->setWordWrap(true);
  ProblemLB->setAccessibleName(QStringLiteral("Problem"));
  ProblemLB->hide();
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Send"));
  // Send goes through the accept override below, so the button cannot close the dialog past its
  // checks.
  connect(Buttons, &QDialogButtonBox::accepted, this, &OutletDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &OutletDialog::reject);
}

// Rows appear in the order of the calls, and so does the Tab order, which Qt takes from the order
// of creation. `hint` may be null for a field without a tool tip.
QLineEdit* OutletDialog::AddEdit(const char* name, const QString& caption, const QString& text,
                                 const char* hint) {
  auto* edit = new QLineEdit(text, this);
  edit->setObjectName(QString::fromLatin1(name));
  if (hint != nullptr) edit->setToolTip(QString::fromUtf8(hint));
  AddCaptioned(this, form_, caption, edit, edit);
  return edit;
}

QLineEdit* OutletDialog::AddFileEdit(const char* name, const QString& caption, const QString& text,
                                     const char* hint) {
  auto* edit = new QLineEdit(text, this);
  edit->setObjectName(QString::fromLatin1(name));
  if (hint != nullptr) edit->setToolTip(QString::fromUtf8(hint));
  auto* browse = NewBrowse(this, "caBrowseB", QStringLiteral("Br&owse..."),
                           QStringLiteral("Browse for the CA file"));
  AddCaptioned(this, form_, caption, edit, Beside(this, edit, browse));
  connect(browse, &QPushButton::clicked, this, [this, edit] {
    // Given a full file path, the chooser opens in its folder with that file selected, hence the
    // expansion of ~ first.
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("CA File"), Expanded(edit->text()),
                                     QStringLiteral("Certificates (*.pem *.crt);;All files (*)"));
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  return edit;
}

// Each constructor must call this once, after its own rows: the spool rows go to the end of the
// form, and Problem and Options dereference spool_, which is empty until now. The stretch takes up
// extra height so that the buttons stay at the bottom.
void OutletDialog::Finish(const QString& spool_folder) {
  spool_.emplace(this, form_, spool_folder);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addWidget(ProblemLB);
  layout->addStretch();
  layout->addWidget(Buttons);
}

// Problem is the derived dialog's check. The line is updated on each press, so an old message
// disappears once its cause is mended or gives way to the next one.
void OutletDialog::accept() {
  const QString problem = Problem();
  ProblemLB->setText(problem);
  ProblemLB->setVisible(!problem.isEmpty());
  if (problem.isEmpty()) {
    QDialog::accept();
    return;
  }
  // Showing the label only schedules a new layout, so it is forced here for sizeHint to count the
  // line. The dialog only grows: at height 300 with a hint of 340 it becomes 340, while at 400 it
  // stays.
  layout()->activate();
  resize(width(), qMax(height(), sizeHint().height()));  // the line pushes nothing into another
}

// ---- InfluxDB ----

InfluxDialog::InfluxDialog(const InfluxOptions& shown, QWidget* parent)
    : OutletDialog("influxDialog", QStringLiteral("Send to InfluxDB"), parent) {
  UrlED = AddEdit("influxUrlED", QStringLiteral("Write &URL:"), BytesToDisplay(shown.write_url),
                  "InfluxDB 1.x: http://host:8086/write?db=site; "
                  "2.x: http://host:8086/api/v2/write?org=o&bucket=b");
  // A placeholder is no value: with the field left empty, Problem still refuses the form.
  UrlED->setPlaceholderText(QStringLiteral("http://127.0.0.1:8086/write?db=site"));
  UserED = AddEdit("influxUserED", QStringLiteral("Us&er:"), BytesToDisplay(shown.user),
                   "InfluxDB 1.x: the user, with its password");
  // The password and the token start empty whatever `shown` holds, so they are typed anew for each
  // start.
  PasswordED = AddEdit("influxPasswordED", QStringLiteral("&Password:"), QString(),
                       "InfluxDB 1.x: the user's password");
  PasswordED->setEchoMode(QLineEdit::Password);
  TokenED = AddEdit("influxTokenED", QStringLiteral("&Token:"), QString(),
                    "InfluxDB 2.x: an API token allowed to write");
  TokenED->setEchoMode(QLineEdit::Password);
  CaED = AddFileEdit("influxCaED", QStringLiteral("&CA file:"), BytesToDisplay(shown.ca_file),
                     "HTTPS: a CA certificate trusted besides the system's");
  // The last folder is offered again; the first time, the "influx" subfolder keeps this default
  // apart from the MQTT one.
  Finish(shown.spool.directory.empty() ? SuggestedSpoolFolder(QStringLiteral("influx"))
                                       : BytesToDisplay(shown.spool.directory));
  UrlED->setFocus();
}

// Builds fresh options, so a setting without a field here has its default, not the value it had in
// `shown`. Password and token are not trimmed, since a space may belong to them.
InfluxOptions InfluxDialog::Options() const {
  InfluxOptions options;
  options.write_url = DisplayToBytes(UrlED->text().trimmed());
  options.user = DisplayToBytes(UserED->text().trimmed());
  options.password = DisplayToBytes(PasswordED->text());
  options.token = DisplayToBytes(TokenED->text());
  options.ca_file = DisplayToBytes(Expanded(CaED->text()));
  options.spool.directory = DisplayToBytes(spool_->Folder());
  return options;
}

QString InfluxDialog::Problem() const {
  const QUrl url(UrlED->text().trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
      url.host().isEmpty()) {
    return QStringLiteral(
        "The write URL must start with http:// or https:// and name a host, "
        "e.g. http://127.0.0.1:8086/write?db=site.");
  }
  // Only this combination is refused: a user without a password passes, and so does a form with
  // neither credentials nor token.
  if (!PasswordED->text().isEmpty() && UserED->text().trimmed().isEmpty()) {
    return QStringLiteral("A password goes with a user: give the user too.");
  }
  if (QString ca = CaProblem(CaED); !ca.isEmpty()) return ca;
  return spool_->Problem();
}

// ---- MQTT ----

MqttDialog::MqttDialog(const MqttOptions& shown, QWidget* parent)
    : OutletDialog("mqttDialog", QStringLiteral("Send to MQTT"), parent) {
  // One broker per line, in the order given; BrokerUrls splits the text back into the same list.
  QStringList brokers;
  for (const std::string& broker : shown.brokers) brokers << BytesToDisplay(broker);
  BrokersED = new QPlainTextEdit(brokers.join(QLatin1Char('\n')), this);
  BrokersED->setObjectName(QStringLiteral("mqttBrokersED"));
  BrokersED->setToolTip(QStringLiteral(
      "mqtt://[user@]host:port or mqtts://[user@]host:port, one per line or comma-separated; "
      "the first, then the others when it fails"));
  BrokersED->setPlaceholderText(QStringLiteral("mqtt://127.0.0.1:1883"));
  BrokersED->setTabChangesFocus(true);  // Tab leaves the field, as in the other fields
  // Three text lines plus 12 pixels: with a line spacing of 17 that is 63. More brokers than fit
  // are scrolled.
  BrokersED->setFixedHeight(BrokersED->fontMetrics().lineSpacing() * 3 + 12);
  AddCaptioned(this, form_, QStringLiteral("&Broker URLs:"), BrokersED, BrokersED);
  PasswordED = AddEdit("mqttPasswordED", QStringLiteral("&Password:"), QString(),
                       "The password of the user named in the broker URLs");
  PasswordED->setEchoMode(QLineEdit::Password);
  CaED = AddFileEdit("mqttCaED", QStringLiteral("&CA file:"), BytesToDisplay(shown.ca_file),
                     "mqtts: a CA certificate trusted besides the system's");
  PrefixED =
      AddEdit("mqttPrefixED", QStringLiteral("&Topic prefix:"), BytesToDisplay(shown.topic_prefix),
              "The topics begin with it: PREFIX/DEVICE/ROW, PREFIX/status, ...");
  Finish(shown.spool.directory.empty() ? SuggestedSpoolFolder(QStringLiteral("mqtt"))
                                       : BytesToDisplay(shown.spool.directory));
  BrokersED->setFocus();
}

namespace {

QStringList BrokerUrls(const QPlainTextEdit* edit) {
  QStringList urls;
  for (const QString& url :
       edit->toPlainText().split(QRegularExpression(QStringLiteral("[,\\n]")))) {
    if (!url.trimmed().isEmpty()) urls << url.trimmed();
  }
  return urls;
}

}  // namespace

// The URLs are passed on as typed apart from the trimming, with any user name still in them; the
// password travels separately.
MqttOptions MqttDialog::Options() const {
  MqttOptions options;
  for (const QString& url : BrokerUrls(BrokersED)) options.brokers.push_back(DisplayToBytes(url));
  options.password = DisplayToBytes(PasswordED->text());
  options.ca_file = DisplayToBytes(Expanded(CaED->text()));
  options.topic_prefix = DisplayToBytes(PrefixED->text().trimmed());
  options.spool.directory = DisplayToBytes(spool_->Folder());
  return options;
}

QString MqttDialog::Problem() const {
  const QStringList urls = BrokerUrls(BrokersED);
  if (urls.isEmpty()) {
    return QStringLiteral("Give a broker URL, e.g. mqtt://127.0.0.1:1883 or mqtts://host:8883.");
  }
  // Every URL must parse, and the first that does not is named with the parser's reason.
  for (const QString& url : urls) {
    std::string error;
    if (!komumikacna::outlets::ParseBrokerUrl(DisplayToBytes(url), error)) {
      // Both texts go into one arg call, which fills the places in a single pass. With two chained
      // calls, a percent-encoded URL containing %2 would have the error text put inside it.
      return QStringLiteral("Broker URL %1: %2").arg(url, BytesToDisplay(error));
    }
  }
  const QString prefix = PrefixED->text().trimmed();
  // + and # are MQTT's wildcards, valid in subscription filters but not in a topic that is
  // published to: site/a passes, site/+ does not.
  if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))) {
    return QStringLiteral("The topic prefix must be given and hold neither + nor #.");
  }
  if (QString ca = CaProblem(CaED); !ca.isEmpty()) return ca;
  return spool_->Problem();
}

// ---- the spool folder alone ----

SpoolFolderDialog::SpoolFolderDialog(const QString& folder, QWidget* parent)
    : OutletDialog("spoolFolderDialog", QStringLiteral("Spool Folder"), parent) {
  // Added before Finish so that it stands above the folder field; a row of a single widget spans
  // both columns of the form.
  auto* intro = new QLabel(
      QStringLiteral("The watch list names no spool folder for its outlets: choose one here."),
      this);
  intro->setWordWrap(true);
  form_->addRow(intro);
  Finish(folder);
}

// ---- asking ----

std::optional<InfluxOptions> AskInflux(const InfluxOptions& shown, QWidget* parent) {
  // The call blocks in a modal loop until the dialog closes. Options must be read while the dialog
  // still exists, as it takes its fields with it on return.
  InfluxDialog dialog(shown, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Options();
}

std::optional<MqttOptions> AskMqtt(const MqttOptions& shown, QWidget* parent) {
  MqttDialog dialog(shown, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Options();
}

// Returns the expanded, cleaned folder rather than the typed text, so the caller can use it as it
// is.
std::optional<QString> AskSpoolFolder(const QString& folder, QWidget* parent) {
  SpoolFolderDialog dialog(folder, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Folder();
}
