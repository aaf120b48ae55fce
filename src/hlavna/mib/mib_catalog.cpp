/*
 * Asks the loader's thread for MIB loads and swaps each result in on the catalog's own thread.
 * Reload numbers the request and hands over a callback; the callback posts Take to the catalog,
 * and Take keeps the result only when no newer request was made, then emits Loaded.
 */
#include "hlavna/mib/mib_catalog.h"

#include <QMetaObject>
#include <mutex>

#include "snmp/mib_loader/loader_thread.h"

// The loader's thread hands a result over through this, never to a catalog being destroyed:
// the catalog forgets itself here under the same lock before it goes.
struct MibCatalog::Mailbox {
  std::mutex mutex;
  MibCatalog* catalog = nullptr;
};

MibCatalog::MibCatalog(QObject* parent)
    : QObject(parent),
      database_(std::make_shared<const snmp::mib::Database>(std::vector<snmp::mib::Module>{},
                                                            std::vector<snmp::mib::Node>{})),
      mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->catalog = this;
  // LastLoad() can be read before any load has ended, so its database must not be null either.
  last_.database = database_;
}

MibCatalog::~MibCatalog() {
  const std::lock_guard<std::mutex> lock(mailbox_->mutex);
  mailbox_->catalog = nullptr;
}

void MibCatalog::SetUserPaths(const QStringList& paths) {
  if (paths == user_paths_) return;
  user_paths_ = paths;
  Reload();
}

void MibCatalog::AddUserPaths(const QStringList& paths) {
  bool added = false;
  for (const QString& path : paths) {
    if (path.isEmpty() || user_paths_.contains(path)) continue;
    user_paths_ << path;
    added = true;
  }
  if (added) Reload();
}

std::vector<std::string> MibCatalog::SearchPaths() const {
  std::vector<std::string> paths;
  for (const QString& path : user_paths_) paths.push_back(path.toStdString());
  for (std::string& folder : snmp::mib::SystemMibFolders()) paths.push_back(std::move(folder));
  return paths;
}

void MibCatalog::Reload() {
  const unsigned generation = ++generation_;
  ++pending_;
  std::shared_ptr<Mailbox> mailbox = mailbox_;
  snmp::mib::LoaderThread::Instance().Load(
      SearchPaths(), [mailbox, generation](snmp::mib::LoadResult result) {
        const std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->catalog == nullptr) return;
        MibCatalog* catalog = mailbox->catalog;
        // Queued, so that Take runs in the catalog's thread. The lock keeps the catalog alive
        // until the call is posted, and Qt drops calls still queued for an object that is
        // destroyed.
        QMetaObject::invokeMethod(
            catalog,
            [catalog, generation, result = std::move(result)]() mutable {
              catalog->Take(std::move(result), generation);
            },
            Qt::QueuedConnection);
      });
}

void MibCatalog::Take(snmp::mib::LoadResult result, unsigned generation) {
  // Counted down for dropped results too: after two quick reloads pending_ goes from 2 to 1 to 0,
  // though only the second result is kept.
  --pending_;
  if (generation != generation_) return;  // a newer load is on its way
  database_ = result.database;
  last_ = std::move(result);
  emit Loaded();
}
