// The window's MIB modules: the folders and files searched, the database of the last load,
// and what that load found wrong. Loads run on the loader's thread; the window keeps
// showing the previous database until the new one is swapped in whole.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

#include "snmp/mib_loader/mib_loader.h"

class MibCatalog : public QObject {
  Q_OBJECT

 public:
  explicit MibCatalog(QObject* parent = nullptr);
  ~MibCatalog() override;

  // What the user added (Settings > "MIB Modules...", a watch list, --mib-dir), searched
  // before the system's folders.
  const QStringList& UserPaths() const { return user_paths_; }
  // Replaces the user's paths and loads again when they changed.
  void SetUserPaths(const QStringList& paths);
  // Adds the paths not yet among the user's and loads again when any was new.
  void AddUserPaths(const QStringList& paths);
  // Every path a load searches, in order.
  std::vector<std::string> SearchPaths() const;
  void Reload();

  // Never null; empty until the first load has ended.
  snmp::mib::DatabasePtr Database() const { return database_; }
  // The last load's problems and missing standard modules, and its paths.
  const snmp::mib::LoadResult& LastLoad() const { return last_; }
  bool Loading() const { return pending_ > 0; }

 signals:
  // A load ended and its database is in use; also when it found nothing.
  void Loaded();

 private:
  struct Mailbox;
  void Take(snmp::mib::LoadResult result, unsigned generation);

  QStringList user_paths_;
  snmp::mib::DatabasePtr database_;
  snmp::mib::LoadResult last_;
  unsigned generation_ = 0;  // of the newest load asked for; older results are dropped
  int pending_ = 0;
  std::shared_ptr<Mailbox> mailbox_;
};
