// Completion of MIB names in an OID field: descriptors ("sysDe" offers sysDescr), modules
// ("IF-" offers IF-MIB::) and a module's own descriptors ("IF-MIB::ifO" offers
// IF-MIB::ifOperStatus). The offers follow the text as it is typed, from the database given.
#pragma once

#include <QCompleter>
#include <QStringList>
#include <cstddef>
#include <string_view>

#include "snmp/mib/mib_database.h"

class QLineEdit;
class QStringListModel;

// What completes `text`, modules first; nothing once an index follows the name.
QStringList OidCompletions(const snmp::mib::Database& database, std::string_view text,
                           std::size_t limit);

class OidCompleter : public QCompleter {
  Q_OBJECT

 public:
  // Completes `field`'s text, and sets itself as the field's completer.
  explicit OidCompleter(QLineEdit* field);

  void SetDatabase(snmp::mib::DatabasePtr database);

 private:
  void Follow(const QString& text);

  QStringListModel* offers_ = nullptr;
  snmp::mib::DatabasePtr database_;
};
