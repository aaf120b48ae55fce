/*
 * Keeps three views of one MIB database in step: a list of search hits, the tree and a details
 * pane. Typing refills the list through Search; moving to a hit calls ShowNode, which makes the
 * node current in the tree, and the tree's current item in turn fills the details. Activating an
 * item in the list or the tree emits NodeChosen. Node ids are positions in one particular
 * database, so SetDatabase carries the current node over by qualified name and searches again
 * rather than keeping ids.
 */
#include "hlavna/mib/mib_tree_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "hlavna/mib/mib_tree_details.h"
#include "hlavna/mib/mib_tree_model.h"
#include "hlavna/mib/mib_tree_search.h"

namespace {

// Bounds the list items made for a short, common search text.
constexpr std::size_t kMostFound = 500;
// Each found item carries its node id here, so the handlers never have to look the node up again
// by its displayed name.
constexpr int kNodeRole = Qt::UserRole;

// SetDatabase also uses this text as the key for finding the same node in another database, so it
// has to stay in a form that Find accepts.
QString QualifiedName(const snmp::mib::Database& database, snmp::mib::NodeId id) {
  const snmp::mib::Node& node = database.At(id);
  return QString::fromStdString(database.ModuleOf(node).name + "::" + node.name);
}

}  // namespace

MibTreeDialog::MibTreeDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MibTreeDialog"));
  setWindowTitle(tr("MIB Tree"));
  model_ = new MibTreeModel(this);
  // An empty database stands in until SetDatabase is called. Search and ShowDetails dereference
  // the pointer unchecked, so it must never be null.
  database_ = std::make_shared<const snmp::mib::Database>(std::vector<snmp::mib::Module>{},
                                                          std::vector<snmp::mib::Node>{});

  SearchLE = new QLineEdit(this);
  SearchLE->setObjectName(QStringLiteral("SearchLE"));
  SearchLE->setPlaceholderText(tr("Name or part of it"));
  SearchLE->setClearButtonEnabled(true);
  SearchLE->setAccessibleName(tr("Search names"));
  auto* search_label = new QLabel(tr("&Search:"), this);
  search_label->setBuddy(SearchLE);

  FoundLW = new QListWidget(this);
  FoundLW->setObjectName(QStringLiteral("FoundLW"));
  FoundLW->setAccessibleName(tr("Names found"));
  FoundLW->setUniformItemSizes(true);
  FoundLB = new QLabel(this);
  FoundLB->setObjectName(QStringLiteral("FoundLB"));

  TreeTV = new QTreeView(this);
  TreeTV->setObjectName(QStringLiteral("TreeTV"));
  TreeTV->setAccessibleName(tr("MIB tree"));
  TreeTV->setModel(model_);
  TreeTV->setHeaderHidden(true);
  TreeTV->setUniformRowHeights(true);  // keeps scrolling a big tree cheap
  TreeTV->setEditTriggers(QAbstractItemView::NoEditTriggers);

  DetailsMO = new QPlainTextEdit(this);
  DetailsMO->setObjectName(QStringLiteral("DetailsMO"));
  DetailsMO->setReadOnly(true);
  DetailsMO->setAccessibleName(tr("Node details"));
  DetailsMO->setTabChangesFocus(true);

  auto* left = new QWidget(this);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  auto* search_row = new QHBoxLayout;
  search_row->addWidget(search_label);
  search_row->addWidget(SearchLE);
  left_layout->addLayout(search_row);
  left_layout->addWidget(FoundLB);
  left_layout->addWidget(FoundLW, 1);
  left_layout->addWidget(TreeTV, 3);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(DetailsMO);
  split->setChildrenCollapsible(false);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split);
  FoundLB->hide();
  FoundLW->hide();
  resize(760, 520);

  connect(SearchLE, &QLineEdit::textChanged, this, &MibTreeDialog::Search);
  // Covers mouse, keyboard and programmatic moves alike; an invalid index empties the pane.
  connect(TreeTV->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { ShowDetails(current); });
  connect(TreeTV, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) emit NodeChosen(model_->NodeAt(index));
  });
  // The item is null when the list is left without a current one; the tree then stays where it
  // was.
  connect(FoundLW, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item != nullptr) ShowNode(item->data(kNodeRole).value<snmp::mib::NodeId>());
  });
  connect(FoundLW, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    emit NodeChosen(item->data(kNodeRole).value<snmp::mib::NodeId>());
  });
  // Down from the search field goes to what it found.
  connect(SearchLE, &QLineEdit::returnPressed, this, [this] {
    // Making the first row current also shows its node, through the currentItemChanged handler
    // above.
    if (FoundLW->count() > 0) {
      FoundLW->setFocus();
      FoundLW->setCurrentRow(0);
    }
  });
}

void MibTreeDialog::SetDatabase(snmp::mib::DatabasePtr database) {
  if (!database) return;
  // The name must be read before database_ is replaced, because the id means something only in the
  // old database.
  const snmp::mib::NodeId current = CurrentNode();
  const std::string kept = current == snmp::mib::kNoNode
                               ? std::string()
                               : QualifiedName(*database_, current).toStdString();
  database_ = database;
  // The reset drops the tree's current index, so the node has to be made current again below.
  model_->SetDatabase(database);
  // Runs after the swap so that the list holds ids of the new database; the old ones could name
  // other nodes or none.
  Search(SearchLE->text());
  if (!kept.empty()) {
    if (const snmp::mib::NodeId again = database_->Find(kept); again != snmp::mib::kNoNode) {
      ShowNode(again);
      return;
    }
  }
  // A model reset clears the selection without emitting currentChanged, so the old node's details
  // would otherwise stay in view.
  DetailsMO->clear();
}

snmp::mib::NodeId MibTreeDialog::CurrentNode() const {
  const QModelIndex current = TreeTV->currentIndex();
  return current.isValid() ? model_->NodeAt(current) : snmp::mib::kNoNode;
}

// Does nothing for a node the model has no index for, such as the root or kNoNode.
void MibTreeDialog::ShowNode(snmp::mib::NodeId node) {
  const QModelIndex index = model_->IndexOf(node);
  if (!index.isValid()) return;
  TreeTV->setCurrentIndex(index);  // expands nothing by itself; scrollTo opens its branch
  TreeTV->scrollTo(index, QAbstractItemView::PositionAtCenter);
  // Needed when the node was already current: setCurrentIndex then emits no change, and after
  // SetDatabase the details could be out of date.
  ShowDetails(index);
}

void MibTreeDialog::ShowDetails(const QModelIndex& current) {
  DetailsMO->setPlainText(current.isValid() ? NodeDetails(*database_, model_->NodeAt(current))
                                            : QString());
}

void MibTreeDialog::Search(const QString& text) {
  FoundLW->clear();
  const bool searching = !text.trimmed().isEmpty();
  FoundLB->setVisible(searching);
  FoundLW->setVisible(searching);
  if (!searching) return;
  // One more than can be shown is asked for, just to learn whether the list is cut short. With 501
  // hits, 500 are listed under "The first 500 names found:"; with exactly 500 the label says "500
  // names found:".
  const std::vector<snmp::mib::NodeId> found =
      FindNodes(*database_, text.trimmed().toStdString(), kMostFound + 1);
  const std::size_t shown = std::min(found.size(), kMostFound);
  for (std::size_t i = 0; i < shown; ++i) {
    auto* item = new QListWidgetItem(QualifiedName(*database_, found[i]), FoundLW);
    item->setData(kNodeRole, QVariant::fromValue(found[i]));
  }
  FoundLB->setText(found.empty()          ? tr("No name holds this.")
                   : found.size() > shown ? tr("The first %1 names found:").arg(shown)
                   : shown == 1           ? tr("1 name found:")
                                          : tr("%1 names found:").arg(shown));
}
