#include "hlavna/mib/oid_completer.h"

#include <QLineEdit>
#include <QStringListModel>
#include <string>

namespace {

constexpr std::size_t kMostOffered = 200;

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(text[i]) != fold(prefix[i])) return false;
  }
  return true;
}

}  // namespace

QStringList OidCompletions(const snmp::mib::Database& database, std::string_view text,
                           std::size_t limit) {
  QStringList offers;
  if (text.empty() || text.find('.') != std::string_view::npos) return offers;
  if (const std::size_t colons = text.find("::"); colons != std::string_view::npos) {
    const std::string_view module = text.substr(0, colons);
    // Other modules' descriptors of the same prefix come between, so look further than
    // `limit`; the whole search is still bounded.
    for (const snmp::mib::NodeId id : database.Complete(text.substr(colons + 2), 50 * limit)) {
      const snmp::mib::Node& node = database.At(id);
      const std::string& name = database.ModuleOf(node).name;
      if (!StartsWithFolded(name, module) || name.size() != module.size()) continue;
      offers << QString::fromStdString(name + "::" + node.name);
      if (static_cast<std::size_t>(offers.size()) >= limit) break;
    }
    return offers;
  }
  for (const snmp::mib::Module& module : database.Modules()) {
    if (StartsWithFolded(module.name, text)) offers << QString::fromStdString(module.name + "::");
  }
  offers.sort();
  QString previous;
  for (const snmp::mib::NodeId id : database.Complete(text, limit)) {
    // A descriptor that several modules define is offered once; its module tells them apart.
    const QString name = QString::fromStdString(database.At(id).name);
    if (name != previous) offers << name;
    previous = name;
  }
  return offers;
}

OidCompleter::OidCompleter(QLineEdit* field) : QCompleter(field) {
  offers_ = new QStringListModel(this);
  setModel(offers_);
  setCaseSensitivity(Qt::CaseInsensitive);
  setCompletionMode(QCompleter::PopupCompletion);
  setMaxVisibleItems(12);
  field->setCompleter(this);
  // The field's completion runs after textEdited is emitted, so the offers are ready for it.
  connect(field, &QLineEdit::textEdited, this, &OidCompleter::Follow);
}

void OidCompleter::SetDatabase(snmp::mib::DatabasePtr database) { database_ = std::move(database); }

void OidCompleter::Follow(const QString& text) {
  offers_->setStringList(database_ ? OidCompletions(*database_, text.toStdString(), kMostOffered)
                                   : QStringList());
}
