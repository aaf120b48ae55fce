/*
 * Shows the run's SNMPv3 users in a table dialog and opens a second dialog to edit one of them.
 * The table dialog draws from shown_, its own copy of the list, so a table row is also an index
 * into shown_. A change builds a complete new list and goes through Apply, which stores it in
 * shown_ and in the shared users_ and redraws the table. The editor knows nothing of the list: it
 * puts its entry to a callback and stays open while the callback answers with text.
 */
#include "hlavna/window/snmpv3_users_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

// A password column shows that a password is set, never its text or its length.
const QString kMaskedPassword = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
// Only a caption: a box's choice is read from its item data, so this text can change freely.
const QString kNone = QStringLiteral("none");

// The header labels and the cells in ShowUsers are listed in this same order, so a new column
// belongs in all three places. kColumns stays last because it is the count.
enum Column { kName, kAuth, kAuthPassword, kPriv, kPrivPassword, kColumns };

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of Text. A character outside ASCII becomes several bytes, so "é" counts as two in
// the result.
std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }

// A combo box of "none" and the offered protocols, each item's data its index in that list
// (-1 for none).
template <typename Mode>
QComboBox* ProtocolBox(const std::vector<Mode>& modes, std::string_view (*name)(Mode),
                       const std::optional<Mode>& current, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItem(kNone, -1);
  for (std::size_t i = 0; i < modes.size(); ++i) {
    box->addItem(Text(name(modes[i])), static_cast<int>(i));
    // An empty `current` equals no mode, so the box stays on "none", as it does for a mode that is
    // not offered. For the second mode the box holds three items by now and index 2 is chosen.
    if (current == modes[i]) box->setCurrentIndex(box->count() - 1);
  }
  return box;
}

// `modes` must be the list the box was filled from, since the item data indexes it: the box's
// third item carries 1 and gives modes[1].
template <typename Mode>
std::optional<Mode> ChosenProtocol(const QComboBox* box, const std::vector<Mode>& modes) {
  const int index = box->currentData().toInt();
  if (index < 0) return std::nullopt;
  return modes[static_cast<std::size_t>(index)];
}

// The stored password is loaded into the field, so an edit that leaves it alone keeps it.
QLineEdit* PasswordEdit(const std::string& password, QWidget* parent) {
  auto* edit = new QLineEdit(Text(password), parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// A labelled row whose label is the field's buddy and whose text is its accessible name.
void AddRow(QFormLayout* form, const QString& label, QWidget* field) {
  auto* buddy = new QLabel(label, form->parentWidget());
  buddy->setBuddy(field);
  // "User &name:" is announced as "User name".
  field->setAccessibleName(QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
  form->addRow(buddy, field);
}

}  // namespace

SnmpV3UserEditor::SnmpV3UserEditor(const snmp::UsmUser& user,
                                   std::function<std::string(const snmp::UsmUser&)> problem,
                                   QWidget* parent)
    : QDialog(parent), problem_(std::move(problem)) {
  setWindowTitle(user.Name.empty() ? tr("Add SNMPv3 User") : tr("Edit SNMPv3 User"));
  NameED = new QLineEdit(Text(user.Name), this);
  AuthCB = ProtocolBox(snmp::OfferedAuthModes(), &snmp::AuthName, user.Auth, this);
  AuthPasswordED = PasswordEdit(user.AuthPassword, this);
  PrivCB = ProtocolBox(snmp::OfferedPrivModes(), &snmp::PrivName, user.Priv, this);
  PrivPasswordED = PasswordEdit(user.PrivPassword, this);
  ProblemLB = new QLabel(this);
  ProblemLB->setTextFormat(Qt::PlainText);
  ProblemLB->setWordWrap(true);
  ProblemLB->setAccessibleName(tr("Problem"));
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* form = new QFormLayout;
  auto* layout = new QVBoxLayout(this);
  // The form joins the dialog's layout before it gets rows, because AddRow takes the labels'
  // parent from form->parentWidget(), which is null until then.
  layout->addLayout(form);
  AddRow(form, tr("User &name:"), NameED);
  AddRow(form, tr("&Authentication:"), AuthCB);
  AddRow(form, tr("Authentication &password:"), AuthPasswordED);
  AddRow(form, tr("P&rivacy:"), PrivCB);
  AddRow(form, tr("Privacy pa&ssword:"), PrivPasswordED);
  layout->addWidget(ProblemLB);
  layout->addWidget(Buttons);

  // Connected once the boxes hold their first values, so those raise no call; the direct call
  // below sets the first enabled state.
  connect(AuthCB, &QComboBox::currentIndexChanged, this, &SnmpV3UserEditor::FollowProtocols);
  connect(PrivCB, &QComboBox::currentIndexChanged, this, &SnmpV3UserEditor::FollowProtocols);
  connect(Buttons, &QDialogButtonBox::accepted, this, &SnmpV3UserEditor::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &SnmpV3UserEditor::reject);
  FollowProtocols();
}

void SnmpV3UserEditor::FollowProtocols() {
  const bool auth = AuthCB->currentData().toInt() >= 0;
  // When this changes the index, the signal calls this method again from within; the inner call
  // finds index 0 already set and goes no deeper.
  if (!auth) PrivCB->setCurrentIndex(0);  // privacy needs authentication
  PrivCB->setEnabled(auth);
  AuthPasswordED->setEnabled(auth);
  // Read after the reset above, so it sees the final choice. A disabled field keeps its text,
  // which returns to use if the protocol is chosen again.
  PrivPasswordED->setEnabled(auth && PrivCB->currentData().toInt() >= 0);
}

snmp::UsmUser SnmpV3UserEditor::User() const {
  snmp::UsmUser user;
  user.Name = Bytes(NameED->text());
  user.Auth = ChosenProtocol(AuthCB, snmp::OfferedAuthModes());
  // Text left in a disabled password field stays out of the result.
  if (user.Auth) user.AuthPassword = Bytes(AuthPasswordED->text());
  user.Priv = ChosenProtocol(PrivCB, snmp::OfferedPrivModes());
  if (user.Priv) user.PrivPassword = Bytes(PrivPasswordED->text());
  return user;
}

// Runs on OK. An empty answer means the entry is acceptable and closes the dialog; otherwise the
// new text replaces the last one and the dialog stays open.
void SnmpV3UserEditor::accept() {
  const std::string problem = problem_(User());
  ProblemLB->setText(Text(problem));
  if (problem.empty()) QDialog::accept();
}

// shown_ is copied once, here. A change made to users_ elsewhere while the dialog is open does not
// show in the table.
SnmpV3UsersDialog::SnmpV3UsersDialog(snmp::UsmUserList& users, QWidget* parent)
    : QDialog(parent), users_(users), shown_(*users.Get()) {
  setWindowTitle(tr("SNMPv3 Users"));
  UsersSG = new QTableWidget(0, kColumns, this);
  UsersSG->setAccessibleName(tr("SNMPv3 users"));
  UsersSG->setHorizontalHeaderLabels({tr("User Name"), tr("Authentication"),
                                      tr("Authentication Password"), tr("Privacy"),
                                      tr("Privacy Password")});
  UsersSG->setSelectionBehavior(QAbstractItemView::SelectRows);
  UsersSG->setSelectionMode(QAbstractItemView::SingleSelection);
  UsersSG->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UsersSG->setTabKeyNavigation(false);  // Tab moves on to the buttons
  UsersSG->verticalHeader()->hide();
  UsersSG->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  UsersSG->setMinimumWidth(640);
  AddB = new QPushButton(tr("&Add..."), this);
  EditB = new QPushButton(tr("&Edit..."), this);
  RemoveB = new QPushButton(tr("&Remove"), this);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  for (QPushButton* button : {AddB, EditB, RemoveB}) {
    button->setAccessibleName(
        button->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    // Push buttons in a dialog are auto-default, which lets Enter pressed elsewhere in the dialog
    // click one of them.
    button->setAutoDefault(false);
  }

  auto* actions = new QHBoxLayout;
  actions->addWidget(AddB);
  actions->addWidget(EditB);
  actions->addWidget(RemoveB);
  actions->addStretch();
  auto* layout = new QVBoxLayout(this);
  auto* purpose = new QLabel(tr("These users are offered for SNMP Get, Set and Walk and for the "
                                "Watch, and notifications from them are verified and decrypted. "
                                "Passwords have at least 8 characters. The list lasts for this "
                                "run."),
                             this);
  purpose->setWordWrap(true);
  layout->addWidget(purpose);
  layout->addWidget(UsersSG);
  layout->addLayout(actions);
  layout->addWidget(Buttons);

  connect(AddB, &QPushButton::clicked, this, &SnmpV3UsersDialog::AddUser);
  connect(EditB, &QPushButton::clicked, this, &SnmpV3UsersDialog::EditUser);
  connect(RemoveB, &QPushButton::clicked, this, &SnmpV3UsersDialog::RemoveUser);
  // The signal's row and column are dropped; EditUser goes by the current row.
  connect(UsersSG, &QTableWidget::activated, this, &SnmpV3UsersDialog::EditUser);
  connect(UsersSG, &QTableWidget::itemSelectionChanged, this, &SnmpV3UsersDialog::FollowSelection);
  connect(Buttons, &QDialogButtonBox::rejected, this, &SnmpV3UsersDialog::reject);
  ShowUsers();
}

// Row -1 stands for a new entry, and the empty name gives the editor its "Add" title.
void SnmpV3UsersDialog::AddUser() { Edit({}, -1); }

void SnmpV3UsersDialog::EditUser() {
  // currentRow() is -1 when no cell is current, as in an empty table.
  const int row = UsersSG->currentRow();
  if (row >= 0 && row < static_cast<int>(shown_.size()))
    Edit(shown_[static_cast<std::size_t>(row)], row);
}

void SnmpV3UsersDialog::RemoveUser() {
  const int row = UsersSG->currentRow();
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  std::vector<snmp::UsmUser> users = shown_;
  users.erase(users.begin() + row);
  Apply(std::move(users));
  // Selects the row that moved up, or the new last one: removing row 2 of 3 leaves two rows and
  // selects row 1. Removing the only row gives -1, which leaves nothing current.
  UsersSG->setCurrentCell(std::min(row, UsersSG->rowCount() - 1), 0);
}

// The same lambda builds the list that is checked and the list that is applied, so what passed the
// check is what gets stored. Cancel returns before Apply and changes nothing.
bool SnmpV3UsersDialog::Edit(snmp::UsmUser user, int row) {
  // The list as it would be with this entry: a name may not be given twice.
  auto with = [this, row](const snmp::UsmUser& edited) {
    std::vector<snmp::UsmUser> users = shown_;
    if (row < 0) {
      users.push_back(edited);
    } else {
      // Replaces the old entry instead of adding beside it, so a user keeping its name does not
      // clash with itself.
      users[static_cast<std::size_t>(row)] = edited;
    }
    return users;
  };
  SnmpV3UserEditor editor(
      user, [&with](const snmp::UsmUser& edited) { return snmp::ListProblem(with(edited)); }, this);
  if (editor.exec() != QDialog::Accepted) return false;
  Apply(with(editor.User()));
  // Apply has redrawn the table by now, so a fourth user added to three is found at rowCount() - 1
  // = 3.
  UsersSG->setCurrentCell(row < 0 ? UsersSG->rowCount() - 1 : row, 0);
  return true;
}

// The one way the list changes. The copy for shown_ comes first, because the move leaves `users`
// without a dependable value.
void SnmpV3UsersDialog::Apply(std::vector<snmp::UsmUser> users) {
  shown_ = users;
  users_.Set(std::move(users));
  ShowUsers();
}

void SnmpV3UsersDialog::ShowUsers() {
  UsersSG->setRowCount(static_cast<int>(shown_.size()));
  for (int row = 0; row < UsersSG->rowCount(); ++row) {
    const snmp::UsmUser& user = shown_[static_cast<std::size_t>(row)];
    const QString cells[kColumns] = {Text(user.Name),
                                     user.Auth ? Text(snmp::AuthName(*user.Auth)) : kNone,
                                     user.Auth ? kMaskedPassword : QString(),
                                     user.Priv ? Text(snmp::PrivName(*user.Priv)) : kNone,
                                     user.Priv ? kMaskedPassword : QString()};
    for (int column = 0; column < kColumns; ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if ((column == kAuthPassword || column == kPrivPassword) && !cells[column].isEmpty()) {
        // Gives a screen reader a word in place of the row of bullets.
        item->setData(Qt::AccessibleTextRole, tr("set"));
      }
      // The table owns the item and deletes the one it replaces.
      UsersSG->setItem(row, column, item);
    }
  }
  // On the first fill no selection signal has come yet, so the buttons are set here.
  FollowSelection();
}

void SnmpV3UsersDialog::FollowSelection() {
  const bool chosen = !UsersSG->selectedItems().isEmpty();
  EditB->setEnabled(chosen);
  RemoveB->setEnabled(chosen);
}

void ShowSnmpV3UsersDialog(QWidget* parent) {
  SnmpV3UsersDialog dialog(snmp::SnmpV3Users(), parent);
  dialog.exec();
}
