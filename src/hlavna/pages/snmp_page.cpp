/*
 * Sends SNMP Get, Set and Walk requests from the tab's fields and shows the replies in a log and a
 * table. RequestInput copies the fields and turns names into numbers; a worker then runs the
 * request and posts its output, which HandleNotify puts into the controls. The three requests
 * exclude each other through their buttons and the walking flag, until SnmpIdle or WalkIdle
 * arrives. FollowOid tracks which MIB object the OID fields mean, and FollowMibs renews what
 * depends on the loaded modules. The tree and the walked rows write back into the same OID fields.
 */
#include "hlavna/pages/snmp_page.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QTableView>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "hlavna/logs/display_text.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "hlavna/mib/mib_catalog.h"
#include "hlavna/mib/mib_tree_dialog.h"
#include "hlavna/mib/oid_completer.h"
#include "hlavna/mib/walk_table.h"
#include "hlavna/mib/walk_table_dialog.h"
#include "hlavna/pages/walk_results_model.h"
#include "hlavna/watch/watch_buttons.h"
#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/window/event_hook.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/window/typed_key.h"
#include "komumikacna/settings.h"
#include "komumikacna/text_helpers.h"
#include "komumikacna/workers/request_worker.h"
#include "net/clock.h"
#include "snmp/mib/named_fields.h"
#include "snmp/mib/oid_names.h"
#include "snmp/oid_arcs.h"
#include "snmp/snmp_get_set.h"
#include "snmp/snmp_walk.h"
#include "snmp/usm_users.h"

namespace {

// Positions 0 and 1 are v1 and v2c, as the constructor lists them. Input() maps the position to a
// version and FollowUsers() replaces everything from here on, so a new fixed item means changing
// all of these together.
constexpr int kV3Items = 2;  // the version list's first user item

// The label for one user: "v3 name (noAuthNoPriv)" without authentication, else the authentication
// name followed by the privacy name or "no privacy". Privacy is looked at only when authentication
// is set.
QString UserItem(const snmp::UsmUser& user) {
  QString protection = QStringLiteral("noAuthNoPriv");
  if (user.Auth) {
    protection = QString::fromLatin1(snmp::AuthName(*user.Auth)) + QStringLiteral(", ") +
                 (user.Priv ? QString::fromLatin1(snmp::PrivName(*user.Priv))
                            : QStringLiteral("no privacy"));
  }
  return QStringLiteral("v3 ") + BytesToDisplay(user.Name) + QStringLiteral(" (") + protection +
         QLatin1Char(')');
}

// The walk's root: the prefix and the id as Get joins them, or the prefix alone when the id
// is empty; no dot at either end.
std::string WalkRoot(const snmp::SnmpPageInput& input) {
  // With the prefix "1.3.6.1.4.1.38783." and an empty id the root is "1.3.6.1.4.1.38783". Fields
  // that hold nothing but dots leave an empty root.
  std::string root = snmp::OidText(input.oid_prefix, input.oid_id);
  while (!root.empty() && root.back() == '.') root.pop_back();
  while (!root.empty() && root.front() == '.') root.erase(0, 1);
  return root;
}

// The walk on the request worker: rows and the report posted as they come.
void RunWalk(const snmp::SnmpPageInput& input, std::stop_token stop) {
  using komumikacna::NotifyCode;
  // Runs off the window's thread, so it works on its own copy of the input and reaches the page by
  // posts alone. Rows go out in batches during the walk, while the report lines are gathered and
  // posted together after it. Without credentials no session is opened, and the reason takes the
  // place of the walk's failure in the same report.
  const std::string root = WalkRoot(input);
  std::vector<std::string> lines{net::TimeStamp()};
  std::string problem;
  snmp::WalkOutcome outcome;
  std::string host_ip;
  if (const auto credentials = snmp::CredentialsFor(input, false, problem)) {
    snmp::SnmpSession session(input.address, input.port, *credentials);
    outcome = snmp::WalkSubtree(
        session, root,
        [](const std::vector<snmp::WalkRow>& rows) {
          komumikacna::TextRows cells;
          cells.rows.reserve(rows.size());
          for (const snmp::WalkRow& row : rows) {
            // HandleNotify unpacks the cells by these positions: OID, type, value, type code. The
            // code travels as text, 2 as "2", and is turned back into a number there; a fifth cell
            // would make it drop the row.
            cells.rows.push_back({row.oid, row.type, row.value, std::to_string(row.type_code)});
          }
          komumikacna::PostUiCode(NotifyCode::WalkRows, std::move(cells));
        },
        stop);
    host_ip = session.HostIP();
  } else {
    outcome.failure = problem;
  }
  lines.push_back("SNMP Walk:\t" + root + "\tFrom: " + host_ip + ":" + input.port);
  if (!outcome.failure.empty()) lines.push_back("SNMP Error:\t" + outcome.failure);
  lines.push_back((outcome.stopped ? "Walk stopped:\t" : "Walk ended:\t") +
                  std::to_string(outcome.rows) + " rows");
  // An empty line sets this report apart from the next entry in the log.
  lines.emplace_back();
  for (const std::string& line : lines) komumikacna::PostUiText(line, NotifyCode::SnmpLogAdd);
}

// Why a name does not resolve, for the log.
std::string UnknownNameText(const MibCatalog* mibs, const snmp::mib::Database& database,
                            const std::string& text) {
  // The part before the first dot is the name and the rest its index: "ifDescr.x" gives "ifDescr",
  // and a text without a dot is taken whole. If the database knows the name, the index must be at
  // fault. Otherwise a load still under way is mentioned, as the name may yet become known.
  const std::string descriptor = text.substr(0, text.find('.'));
  if (database.Find(descriptor) != snmp::mib::kNoNode) {
    return "the index of " + text + " does not fit " + descriptor;
  }
  if (mibs != nullptr && mibs->Loading()) {
    return "unknown name " + descriptor + " (the MIB modules are still loading)";
  }
  return "unknown name " + descriptor + ": no loaded MIB module defines it";
}

}  // namespace

SnmpPage::SnmpPage(QTabWidget* tabs, Anchors& anchors, MibCatalog* mibs)
    : Page(tabs, "SnmpTAB", "SNMP", anchors), mibs_(mibs) {
  snmpGetB = Named(new QPushButton(QStringLiteral("SNMP Get"), this), "snmpGetB");
  anchors_.Place(snmpGetB, QRect(600, 32, 102, 33));
  snmpMO = NewLog(this, "snmpMO", " HTTP server communication log ");
  OIDprefixLE =
      NewLabeledEdit(anchors_, this, "OIDprefixLE", "OID &Prefix",
                     QStringLiteral("1.3.6.1.4.1.38783."), QRect(240, 32, 168, 23), kTopLeft);
  OIDidLE = NewLabeledEdit(anchors_, this, "OIDidLE", "OID &Id", QStringLiteral("5.1.1.0"),
                           QRect(424, 32, 152, 23), kTopLeft);
  snmpaddrLE = NewLabeledEdit(anchors_, this, "snmpaddrLE", "Device Address", QString(),
                              QRect(16, 32, 136, 23), kTopLeft, " IP Address or Hostname ");
  readComLE = NewLabeledEdit(anchors_, this, "readComLE", "Read Comunity",
                             QString::fromStdString(komumikacna::DefaultReadCommunity()),
                             QRect(16, 90, 136, 23), kTopLeft);
  writeComLE = NewLabeledEdit(anchors_, this, "writeComLE", "Write Comunity",
                              QString::fromStdString(komumikacna::DefaultWriteCommunity()),
                              QRect(168, 90, 136, 23), kTopLeft);
  snmpSetB = Named(new QPushButton(QStringLiteral("SNMP Set"), this), "snmpSetB");
  anchors_.Place(snmpSetB, QRect(600, 90, 102, 33));
  snmpValueLE = NewLabeledEdit(anchors_, this, "snmpValueLE", "Value", QStringLiteral("1"),
                               QRect(472, 90, 104, 23), kTopLeft);
  // The order is part of the interface: Input() hands on the bare position, ValueTypeCode() turns
  // it into a type, and FollowOid() selects a position from ValueTypePosition(). The list starts
  // at position 1, INTEGER.
  snmpvaluecb = NewList(this, "snmpvaluecb",
                        {"BOOL", "INTEGER", "OCTSTR", "NULL", "OBJID", "ENUM", "SEQ", "SETOF",
                         "IPADDR", "COUNTER", "GAUGE", "TIMETICKS", "OPAQUE", "COUNTER64"},
                        1, " value type ");
  anchors_.Place(snmpvaluecb, QRect(328, 90, 100, 23));
  smnpporte = NewSpin(this, "smnpporte", 1, 65534, 161, " UDP port ");
  anchors_.Place(smnpporte, QRect(160, 32, 64, 23));

  snmpVersionCB = NewList(this, "snmpVersionCB", {"v1", "v2c"}, 1, " SNMP version and user ");
  snmpVersionCB->setAccessibleName(QStringLiteral(" SNMP version and user "));
  anchors_.Place(snmpVersionCB, QRect(16, 148, 288, 23));
  auto* version_label =
      Named(new QLabel(QStringLiteral("SNMP &Version"), this), "snmpVersionCBLabel");
  version_label->setBuddy(snmpVersionCB);
  anchors_.Place(version_label, QRect(16, 131, 288, 16));
  FollowUsers();
  mibTreeB = Named(new QPushButton(QStringLiteral("&MIB Tree..."), this), "mibTreeB",
                   " The loaded MIB modules' tree, searched by name ");
  anchors_.Place(mibTreeB, QRect(328, 148, 100, 23));
  snmpWalkB = Named(new QPushButton(QStringLiteral("SNMP Walk"), this), "snmpWalkB",
                    " Walk the subtree of OID Prefix + OID Id ");
  snmpWalkB->setAccessibleName(QStringLiteral("SNMP Walk"));
  anchors_.Place(snmpWalkB, QRect(600, 148, 102, 33));
  showTableB = Named(new QPushButton(QStringLiteral("Show as\nTable"), this), "showTableB",
                     " The walked table as rows and columns ");
  showTableB->setAccessibleName(QStringLiteral("Show as Table"));
  // Stays off until FollowWalkRows() finds columns of a table among the walked rows.
  showTableB->setEnabled(false);
  anchors_.Place(showTableB, QRect(708, 148, 84, 33));

  walkRows = new WalkResultsModel(this);
  walkTV = Named(new QTableView(this), "walkTV", " Walk results ");
  walkTV->setAccessibleName(QStringLiteral("Walk results"));
  walkTV->setModel(walkRows);
  // New rows, a cleared model and changed cells can each alter whether there is a table to show,
  // so all three signals repeat the check.
  connect(walkRows, &QAbstractItemModel::rowsInserted, this, &SnmpPage::FollowWalkRows);
  connect(walkRows, &QAbstractItemModel::modelReset, this, &SnmpPage::FollowWalkRows);
  connect(walkRows, &QAbstractItemModel::dataChanged, this, &SnmpPage::FollowWalkRows);
  walkTV->setSelectionBehavior(QAbstractItemView::SelectRows);
  walkTV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab then moves on to the next control instead of walking through the cells.
  walkTV->setTabKeyNavigation(false);
  // Rows as dense as the log's lines, one line each (an OID would wrap at its dots).
  walkTV->setFont(snmpMO->font());
  walkTV->setWordWrap(false);
  const int row_height = walkTV->fontMetrics().height() + 2;
  // The minimum goes first: the header bounds the default size by it, so rows lower than the
  // style's own minimum would be made taller.
  walkTV->verticalHeader()->setMinimumSectionSize(row_height);
  walkTV->verticalHeader()->setDefaultSectionSize(row_height);
  walkTV->horizontalHeader()->setStretchLastSection(true);
  walkTV->setColumnWidth(WalkResultsModel::kOidColumn, 170);
  walkTV->setColumnWidth(WalkResultsModel::kNameColumn, 260);
  walkTV->setColumnWidth(WalkResultsModel::kTypeColumn, 70);
  KeepFrameWhole(walkTV);
  auto* copy_row = new QAction(QStringLiteral("&Copy Row"), walkTV);
  copy_row->setShortcut(QKeySequence::Copy);
  // The copy key acts only while the table itself has the focus, so the edits and the log keep
  // their own copy.
  copy_row->setShortcutContext(Qt::WidgetShortcut);
  auto* copy_table = new QAction(QStringLiteral("Copy &Table"), walkTV);
  walkTV->addAction(copy_row);
  walkTV->addAction(copy_table);
  walkTV->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(copy_row, &QAction::triggered, this, [this] { CopyWalkRows(false); });
  connect(copy_table, &QAction::triggered, this, [this] { CopyWalkRows(true); });
  connect(walkTV, &QTableView::doubleClicked, this, &SnmpPage::UseWalkRow);

  // The table over the log; the user moves the line between them. The table has the most of
  // the room, and of what a taller window adds: the log keeps its last lines in sight.
  auto* results = Named(new QSplitter(Qt::Vertical, this), "snmpResultsSP");
  results->addWidget(walkTV);
  results->addWidget(snmpMO);
  results->setChildrenCollapsible(false);
  // Two lines of the log at least; its scroll bar alone would ask for more.
  snmpMO->setMinimumHeight(2 * snmpMO->fontMetrics().height() + 8);
  results->setStretchFactor(0, 4);
  results->setStretchFactor(1, 1);
  anchors_.Place(results, QRect(16, 190, 760, 134), kAllSides);
  results->setSizes({100, 34});  // once placed, so that the sizes are those of the design

  connect(snmpWalkB, &QPushButton::clicked, this, &SnmpPage::snmpWalkBClick);

  std::tie(addWatchB, watchAllB) =
      NewWatchButtons(this, anchors_, QRect(708, 32, 84, 33), QRect(708, 90, 84, 33));
  watchAllB->setText(QStringLiteral("Watch on\nAll Devices"));

  connect(snmpGetB, &QPushButton::clicked, this, &SnmpPage::snmpGetBClick);
  connect(snmpSetB, &QPushButton::clicked, this, &SnmpPage::snmpSetBClick);
  // The OID fields take names too; their completers offer the loaded modules' names.
  for (QLineEdit* field : {OIDprefixLE, OIDidLE}) {
    EventHook::Install(field, QEvent::KeyPress, [](QEvent* event) {
      return RejectsTypedCharacter(static_cast<QKeyEvent*>(event),
                                   [](char c) { return snmp::FilterOidKey(c) != '\0'; });
    });
    // Fires for texts set by code too, so UseNode() and UseWalkRow() need no call of their own to
    // FollowOid().
    connect(field, &QLineEdit::textChanged, this, &SnmpPage::FollowOid);
  }
  prefix_names_ = new OidCompleter(OIDprefixLE);
  id_names_ = new OidCompleter(OIDidLE);
  // An enumerated object's value may be typed by name; the field offers the names.
  enum_names_ = new QStringListModel(this);
  value_names_ = new QCompleter(enum_names_, snmpValueLE);
  value_names_->setCaseSensitivity(Qt::CaseInsensitive);
  snmpValueLE->setCompleter(value_names_);

  connect(mibTreeB, &QPushButton::clicked, this, &SnmpPage::mibTreeBClick);
  connect(showTableB, &QPushButton::clicked, this, &SnmpPage::showTableBClick);
  if (mibs_ != nullptr) connect(mibs_, &MibCatalog::Loaded, this, &SnmpPage::FollowMibs);
  // Has to come after the completers, the enum name list and the walk model are made, because it
  // uses them all. It also does the first FollowOid(), as the fields got their initial texts
  // before the signal was connected.
  FollowMibs();
}

// The walk model holds the page's one database, so the table, the completers, the tree and the
// requests all read names from the same load. Callers keep the pointer in a local for as long as
// they use a node reference from it.
snmp::mib::DatabasePtr SnmpPage::Mibs() const { return walkRows->SharedDatabase(); }

void SnmpPage::FollowMibs() {
  // The model is updated first, since Mibs() below reads the database back from it. Without a
  // catalog the model's own database stays in use.
  if (mibs_ != nullptr) walkRows->SetDatabase(mibs_->Database());
  const snmp::mib::DatabasePtr mibs = Mibs();
  prefix_names_->SetDatabase(mibs);
  id_names_->SetDatabase(mibs);
  if (tree_ != nullptr) tree_->SetDatabase(mibs);
  // FollowOid() compares ids to see whether the object has changed. An old id that happened to
  // equal a new one would make it return early and keep the old module's enum names.
  object_ = snmp::mib::kNoNode;  // node ids of the old database mean nothing now
  FollowOid();
  FollowWalkRows();
}

void SnmpPage::FollowWalkRows() { showTableB->setEnabled(walkRows->HasTableColumns()); }

void SnmpPage::FollowOid() {
  const snmp::mib::DatabasePtr mibs = Mibs();
  const snmp::SnmpPageInput input = Input();
  const std::optional<snmp::OidArcs> arcs = snmp::mib::FieldArcs(*mibs, input);
  // A name that names nothing cannot be watched; a number always can.
  const bool named = snmp::mib::NamedOidText(input.oid_prefix, input.oid_id).has_value();
  addWatchB->setEnabled(arcs.has_value() || !named);
  watchAllB->setEnabled(arcs.has_value() || !named);
  snmp::mib::NodeId object = snmp::mib::kNoNode;
  if (arcs) {
    const snmp::mib::Database::Match match = mibs->Deepest(*arcs);
    // A match of depth 0 has no arc in common with the OID. A node without instances, such as a
    // group, has no value whose type could be chosen.
    if (match.depth > 0 && snmp::mib::HasInstances(mibs->At(match.node).kind)) object = match.node;
  }
  // Editing only the index, say from .1 to .2 of one column, keeps the object, so a value type the
  // user picked by hand is not overwritten.
  if (object == object_) return;
  object_ = object;
  QStringList names;
  if (object != snmp::mib::kNoNode) {
    const snmp::mib::Node& node = mibs->At(object);
    // A negative position means the syntax has no entry in the list; the current choice then
    // stays.
    if (const int position = snmp::mib::ValueTypePosition(node.syntax); position >= 0) {
      snmpvaluecb->setCurrentIndex(position);
    }
    if (node.syntax == snmp::mib::BaseType::kInteger) {
      // Offered in the form "up(1)"; RequestInput() puts the number in place of a name before
      // sending. For any other syntax the list stays empty, which removes the previous object's
      // names.
      for (const snmp::mib::EnumItem& item : node.enums) {
        names << QString::fromStdString(item.name) + QLatin1Char('(') +
                     QString::number(item.value) + QLatin1Char(')');
      }
    }
  }
  enum_names_->setStringList(names);
}

// Gives the fields ready for sending, or nothing when a name does not resolve; the reason is then
// already in the log, laid out like a request's own entry, and the caller has only to return. OIDs
// typed as numbers skip the lookup and go on as they are.
std::optional<snmp::SnmpPageInput> SnmpPage::RequestInput(const char* action) {
  snmp::SnmpPageInput input = Input();
  const snmp::mib::DatabasePtr mibs = Mibs();
  if (const auto named = snmp::mib::NamedOidText(input.oid_prefix, input.oid_id)) {
    const std::optional<snmp::OidArcs> arcs = snmp::mib::ResolveName(*mibs, *named);
    // An empty result counts as unresolved too, because the split below needs a last arc: it takes
    // size() - 1 and back().
    if (!arcs || arcs->empty()) {
      for (const std::string& line :
           {net::TimeStamp(), std::string(action) + ":\t" + *named,
            "SNMP Error:\t" + UnknownNameText(mibs_, *mibs, *named), std::string()}) {
        AddMemoLines(snmpMO, line);
      }
      return std::nullopt;
    }
    // The last arc as the id, so that the OID reads as the fields' always have.
    input.oid_prefix = snmp::TextOf(std::span(arcs->data(), arcs->size() - 1)) + ".";
    // For 1.3.6.1.2.1.1.3.0 the prefix becomes "1.3.6.1.2.1.1.3." and the id "0".
    input.oid_id = std::to_string(arcs->back());
  }
  // Names are replaced only while the chosen type is INTEGER; under another type the text goes out
  // as typed, as does one that EnumNumber() does not know. object_ fits the fields because each
  // edit of them runs FollowOid().
  if (object_ != snmp::mib::kNoNode &&
      snmp::ValueTypeCode(input.value_type_position) == snmp::kTypeInteger) {
    if (auto number = snmp::mib::EnumNumber(mibs->At(object_), input.value)) input.value = std::move(*number);
  }
  return input;
}

void SnmpPage::mibTreeBClick() {
  // Made at the first press and then kept, so the signal is connected once and a choice runs
  // UseNode() once. FollowMibs() passes over a tree that does not exist yet, hence the database is
  // given here.
  if (tree_ == nullptr) {
    tree_ = new MibTreeDialog(window());
    tree_->SetDatabase(Mibs());
    connect(tree_, &MibTreeDialog::NodeChosen, this, &SnmpPage::UseNode);
  }
  if (object_ != snmp::mib::kNoNode) tree_->ShowNode(object_);
  tree_->show();
  tree_->raise();
  tree_->activateWindow();
}

void SnmpPage::UseNode(snmp::mib::NodeId id) {
  const snmp::mib::DatabasePtr mibs = Mibs();
  const snmp::mib::Node& node = mibs->At(id);
  // The qualified name, which reads as itself and is found again in any load that has its
  // module; a scalar's instance is .0, a column's index is left to the user.
  OIDprefixLE->setText(node.name.empty()
                           ? QString::fromStdString(snmp::TextOf(mibs->OidOf(id)))
                           : QString::fromStdString(mibs->ModuleOf(node).name + "::" + node.name));
  // For sysUpTime the fields become "SNMPv2-MIB::sysUpTime" and "0"; for the column ifDescr,
  // "IF-MIB::ifDescr" and an empty id. The new prefix has already run FollowOid() with the old id,
  // and a changed id runs it again with the final pair.
  OIDidLE->setText(node.kind == snmp::mib::NodeKind::kScalar ? QStringLiteral("0") : QString());
}

void SnmpPage::showTableBClick() {
  if (table_ == nullptr) table_ = new WalkTableDialog(window());
  // Built anew at each press from the rows walked so far, so pressing again during a walk takes in
  // the rows that came since.
  table_->SetTables(WalkTables(*walkRows));
  table_->show();
  table_->raise();
  table_->activateWindow();
}

void SnmpPage::UseDevice(const QString& host) { snmpaddrLE->setText(host); }

// A snapshot of the fields with names still unresolved. FollowOid() and the Watch resolve them on
// their own, and requests go through RequestInput().
snmp::SnmpPageInput SnmpPage::Input() const {
  snmp::SnmpPageInput input;
  input.address = DisplayToBytes(snmpaddrLE->text());
  input.port = std::to_string(smnpporte->value());
  input.oid_prefix = DisplayToBytes(OIDprefixLE->text());
  input.oid_id = DisplayToBytes(OIDidLE->text());
  input.read_community = DisplayToBytes(readComLE->text());
  input.write_community = DisplayToBytes(writeComLE->text());
  input.value = DisplayToBytes(snmpValueLE->text());
  input.value_type_position = snmpvaluecb->currentIndex();
  const int version = snmpVersionCB->currentIndex();
  input.version = version == 0   ? snmp::kVersion1
                  : version == 1 ? snmp::kVersion2c
                                 : snmp::kVersion3;
  // The name comes from the item's data, where FollowUsers() put it, and not from the label, which
  // also holds the protection.
  input.user_name = DisplayToBytes(snmpVersionCB->currentData().toString());
  return input;
}

// Rebuilds the user items and keeps the selection by name, since a user's position may shift. If
// the user at position 3 is gone, the choice falls back to min(3, 1) = 1, which is v2c. Both the
// name and the fallback are read before the items are removed, because removing them changes the
// current index.
void SnmpPage::FollowUsers() {
  const QString chosen = snmpVersionCB->currentIndex() >= kV3Items
                             ? snmpVersionCB->currentData().toString()
                             : QString();
  const int kept = std::min(snmpVersionCB->currentIndex(), kV3Items - 1);
  while (snmpVersionCB->count() > kV3Items) snmpVersionCB->removeItem(kV3Items);
  for (const snmp::UsmUser& user : *snmp::SnmpV3Users().Get()) {
    snmpVersionCB->addItem(UserItem(user), BytesToDisplay(user.Name));
  }
  const int again = chosen.isEmpty() ? -1 : snmpVersionCB->findData(chosen);
  snmpVersionCB->setCurrentIndex(again >= 0 ? again : kept);
  QAbstractItemView* popup = snmpVersionCB->view();
  // As wide as the longest label plus the frame on both sides, so that long user items are not cut
  // to the width of the closed box.
  popup->setMinimumWidth(popup->sizeHintForColumn(0) + 2 * popup->frameWidth());
}

std::vector<komumikacna::NotifyCode> SnmpPage::Codes() const {
  // The window passes on only what is listed here, so a code handled in HandleNotify() has to be
  // added to this list as well.
  return {komumikacna::NotifyCode::SnmpIdle, komumikacna::NotifyCode::SnmpLogAdd,
          komumikacna::NotifyCode::WalkIdle, komumikacna::NotifyCode::WalkRows};
}

void SnmpPage::HandleNotify(Notification& notification) {
  if (notification.code == komumikacna::NotifyCode::WalkRows) {
    // A payload of another kind gives null: no rows are added, and the status text just repeats
    // the present count.
    if (auto* cells = std::get_if<komumikacna::TextRows>(&notification.payload)) {
      std::vector<snmp::WalkRow> rows;
      rows.reserve(cells->rows.size());
      for (std::vector<std::string>& row : cells->rows) {
        if (row.size() != 4) continue;
        rows.push_back({std::move(row[0]), std::move(row[1]), std::move(row[2]),
                        static_cast<std::int32_t>(std::atoi(row[3].c_str()))});
      }
      walkRows->Append(std::move(rows));
    }
    komumikacna::PostUiText("SNMP Walk: " + std::to_string(walkRows->rowCount()) + " rows",
                            komumikacna::NotifyCode::StatusText);
  } else if (notification.code == komumikacna::NotifyCode::SnmpLogAdd) {
    AddMemoLines(snmpMO, notification.text);
  } else if (notification.code == komumikacna::NotifyCode::WalkIdle) {
    WalkEnded();
  } else if (notification.code == komumikacna::NotifyCode::SnmpIdle) {
    // The button that was pressed is enabled first, so that it can take back the focus before the
    // other does. Without a recorded press Get takes that place.
    QPushButton* first = pressed_ != nullptr ? pressed_ : snmpGetB;
    SetEnabledKeepingFocus(first, true);
    SetEnabledKeepingFocus(first == snmpGetB ? snmpSetB : snmpGetB, true);
    SetEnabledKeepingFocus(snmpWalkB, true);
    pressed_ = nullptr;
  }
}

// Runs Get or Set on a worker with its own copy of the input, so later edits do not reach a
// running request. All three request buttons go off together, and SnmpIdle brings them back. The
// reply lines are posted once the action has returned them all.
void SnmpPage::StartAction(QPushButton* first, QPushButton* second,
                           std::vector<std::string> (*action)(const snmp::SnmpPageInput&),
                           snmp::SnmpPageInput input) {
  pressed_ = first;
  SetEnabledKeepingFocus(first, false);
  SetEnabledKeepingFocus(second, false);
  SetEnabledKeepingFocus(snmpWalkB, false);
  komumikacna::StartRequest(
      [action, input = std::move(input)] {
        for (const std::string& line : action(input)) {
          komumikacna::PostUiText(line, komumikacna::NotifyCode::SnmpLogAdd);
        }
      },
      komumikacna::NotifyCode::SnmpIdle);
}

void SnmpPage::snmpGetBClick() {
  if (!snmpGetB->isEnabled()) return;  // one request at a time
  if (auto input = RequestInput("SNMP Get")) {
    StartAction(snmpGetB, snmpSetB, snmp::SnmpGetAction, std::move(*input));
  }
}

void SnmpPage::snmpSetBClick() {
  if (!snmpSetB->isEnabled()) return;
  if (auto input = RequestInput("SNMP Set")) {
    StartAction(snmpSetB, snmpGetB, snmp::SnmpSetAction, std::move(*input));
  }
}

void SnmpPage::snmpWalkBClick() {
  // The stop case must be tested first: a walk also disables Get, so the next check would
  // otherwise make a running walk impossible to stop.
  if (walking_) {
    walk_.RequestStop();  // the worker ends at once; its idle code puts the page back
    return;
  }
  if (!snmpGetB->isEnabled()) return;  // a Get or Set is running
  std::optional<snmp::SnmpPageInput> input = RequestInput("SNMP Walk");
  if (!input) return;
  walking_ = true;
  // The old rows go only once the input has resolved; a mistyped name leaves the last walk on
  // show.
  walkRows->Clear();
  snmpWalkB->setText(QStringLiteral("Stop Walk"));
  SetEnabledKeepingFocus(snmpGetB, false);
  SetEnabledKeepingFocus(snmpSetB, false);
  walk_ = komumikacna::StartStoppableRequest(
      [input = std::move(*input)](std::stop_token stop) { RunWalk(input, std::move(stop)); },
      komumikacna::NotifyCode::WalkIdle);
}

// Reached through WalkIdle, whether the walk came to its end or was stopped. The walk button needs
// only its text back, as it stayed enabled to serve as the stop button.
void SnmpPage::WalkEnded() {
  walking_ = false;
  snmpWalkB->setText(QStringLiteral("SNMP Walk"));
  SetEnabledKeepingFocus(snmpGetB, true);
  SetEnabledKeepingFocus(snmpSetB, true);
  komumikacna::PostUiText("SNMP Walk: " + std::to_string(walkRows->rowCount()) + " rows, ended",
                          komumikacna::NotifyCode::StatusText);
}

void SnmpPage::CopyWalkRows(bool whole_table) {
  QString text;
  if (whole_table) {
    text = walkRows->TableText();
  } else {
    QModelIndexList rows = walkTV->selectionModel()->selectedRows();
    if (rows.isEmpty() && walkTV->currentIndex().isValid()) rows << walkTV->currentIndex();
    // The selection lists rows in no promised order; sorting puts them in table order. With
    // nothing selected the current row is copied, and with no text at all the clipboard keeps what
    // it had.
    std::sort(rows.begin(), rows.end());
    for (const QModelIndex& row : rows) text += walkRows->RowText(row.row()) + QLatin1Char('\n');
  }
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void SnmpPage::UseWalkRow(const QModelIndex& index) {
  if (!index.isValid()) return;
  // The prefix stays when the OID lies under it; otherwise the OID's last arc becomes the id.
  const QString oid = QString::fromLatin1(walkRows->Row(index.row()).oid);
  QString prefix = OIDprefixLE->text().trimmed();
  // The added dot makes the match end at a whole arc: "1.3.6.1.4.1.387" does not count as a prefix
  // of 1.3.6.1.4.1.38783.5. An empty field becomes a single dot, which the size test rules out.
  if (!prefix.endsWith(QLatin1Char('.'))) prefix += QLatin1Char('.');
  if (prefix.size() > 1 && oid.startsWith(prefix)) {
    OIDprefixLE->setText(prefix);
    OIDidLE->setText(oid.mid(prefix.size()));
  } else {
    // 1.3.6.1.2.1.1.3.0 gives "1.3.6.1.2.1.1.3." and "0". This also replaces a prefix typed as a
    // name, as no numeric OID starts with one. Without a dot the position is -1, so the prefix is
    // emptied and the whole text becomes the id.
    const qsizetype dot = oid.lastIndexOf(QLatin1Char('.'));
    OIDprefixLE->setText(oid.left(dot + 1));
    OIDidLE->setText(oid.mid(dot + 1));
  }
}

komumikacna::watch::SnmpAccess SnmpPage::WatchAccess() const {
  // The version and the community or user that the page's Get sends with.
  const snmp::SnmpPageInput input = Input();
  komumikacna::watch::SnmpAccess access;
  access.version = input.version;
  access.community = input.read_community;
  access.user = input.user_name;
  return access;
}

komumikacna::watch::WatchRequest SnmpPage::WatchRequestNow() const {
  const snmp::SnmpPageInput input = Input();
  komumikacna::watch::WatchRequest request;
  request.kind = komumikacna::watch::SourceKind::Snmp;
  request.host = input.address;
  // The spin box ends at 65534, so the port fits 16 bits.
  request.port = static_cast<std::uint16_t>(smnpporte->value());
  request.oid = snmp::OidText(input.oid_prefix, input.oid_id);
  // A name is watched as its numeric OID; the buttons are off while the name is unknown.
  if (const auto named = snmp::mib::NamedOidText(input.oid_prefix, input.oid_id)) {
    // Once resolved, the request no longer depends on which modules are loaded. A name that does
    // not resolve leaves the joined text in place.
    if (const auto arcs = snmp::mib::ResolveName(*Mibs(), *named))
      request.oid = snmp::TextOf(*arcs);
  }
  request.snmp = WatchAccess();
  return request;
}
