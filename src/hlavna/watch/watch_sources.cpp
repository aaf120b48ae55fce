#include "hlavna/watch/watch_sources.h"

#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <optional>
#include <utility>

#include "hlavna/logs/display_text.h"
#include "hlavna/mib/mib_catalog.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/watch_model.h"
#include "hlavna/watch/watch_page.h"
#include "komumikacna/watch/push_values.h"
#include "snmp/mib/named_fields.h"
#include "snmp/mib/oid_names.h"
#include "snmp/oid_arcs.h"

using komumikacna::watch::SourceKind;
using komumikacna::watch::WatchRequest;

namespace {

// The SNMP rows from `first` on take the modules' name, when they still have their default
// one, and the object's units, when they have none.
void NameNewRows(WatchModel* model, std::size_t first, const MibCatalog* mibs) {
  if (mibs == nullptr) return;
  const snmp::mib::DatabasePtr database = mibs->Database();
  for (std::size_t row = first; row < model->Count(); ++row) {
    const WatchRow& added = model->At(row);
    if (added.request.kind != SourceKind::Snmp) continue;
    if (added.units.empty()) model->SetUnits(added.id, MibRowUnits(*database, added.request.oid));
    if (added.name != komumikacna::watch::DefaultName(added.request)) continue;
    const std::string name = MibRowName(*database, added.request.oid);
    if (name.empty()) continue;
    model->setData(model->index(static_cast<int>(row), kWatchName), BytesToDisplay(name),
                   Qt::EditRole);
  }
}

// An OID of an object the modules define (a scalar or a column, or an instance of one).
struct MibObject {
  snmp::OidArcs arcs;
  snmp::mib::NodeId node;
};

std::optional<MibObject> ObjectAt(const snmp::mib::Database& mibs, std::string_view oid) {
  std::optional<snmp::OidArcs> arcs = snmp::StrictArcsOf(oid);
  if (!arcs) return std::nullopt;
  // Only an object: a name made of a known arc and numbers says no more than the OID.
  const snmp::mib::NodeId node = mibs.Deepest(*arcs).node;
  const snmp::mib::NodeKind kind = mibs.At(node).kind;
  if (!snmp::mib::HasInstances(kind)) {
    return std::nullopt;
  }
  return MibObject{std::move(*arcs), node};
}

// A page's two buttons: its request now, or the same for every listed device.
template <class SourcePage>
void ConnectPolled(WatchPage* watch, const DiscoveryPage* discovery, SourcePage* page,
                   const MibCatalog* mibs = nullptr) {
  QObject::connect(page->addWatchB, &QPushButton::clicked, watch, [watch, page, mibs] {
    const std::size_t first = watch->model()->Count();
    watch->AddWatch(page->WatchRequestNow());
    NameNewRows(watch->model(), first, mibs);
  });
  QObject::connect(page->watchAllB, &QPushButton::clicked, watch, [watch, discovery, page, mibs] {
    const std::size_t first = watch->model()->Count();
    watch->AddWatchOnDevices(page->WatchRequestNow(), discovery->DeviceHosts());
    NameNewRows(watch->model(), first, mibs);
  });
}

// A menu of the last push's numeric values; choosing one calls `chosen` with its name.
template <class Chosen>
void OfferPushValues(QPushButton* button, const HttpServerPage* http, Chosen chosen) {
  auto* menu = new QMenu(button);
  menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
  button->setMenu(menu);
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, http, chosen] {
    // The last push may have changed since the menu was last open, so the entries are built anew
    // at each opening.
    menu->clear();
    const std::string body = http->LastPushBody();
    // Each entry says whose push its value came from; an "&" in what was pushed is shown, not
    // taken as a shortcut.
    const auto shown = [](const std::string& text) {
      return BytesToDisplay(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    };
    const QString device = shown(komumikacna::watch::PushDeviceId(body));
    for (const auto& [name, value] : komumikacna::watch::PushNumbers(body)) {
      // The action outlives this loop, so its lambda keeps its own copy of the raw name. With a
      // value of 21 pushed by "lab", the element "t&h" is labelled "t&&h  (21 from lab)", yet
      // `chosen` receives "t&h".
      const std::string element = name;
      menu->addAction(shown(name) + QStringLiteral("  (") + QString::number(value) +
                          QStringLiteral(" from ") + device + QLatin1Char(')'),
                      menu, [chosen, element] { chosen(element); });
    }
    // Disabled, so it can't be triggered and `chosen` is not called without an element.
    if (menu->isEmpty()) menu->addAction(QStringLiteral("(no numbers in the last push)"))->setEnabled(false);
  });
}

}  // namespace

std::string MibRowName(const snmp::mib::Database& mibs, std::string_view oid) {
  const std::optional<MibObject> object = ObjectAt(mibs, oid);
  if (!object) return {};
  std::string name = snmp::mib::NameOf(mibs, object->arcs);
  if (const std::size_t module_end = name.find("::"); module_end != std::string::npos) {
    name.erase(0, module_end + 2);
  }
  return name;
}

std::string MibRowUnits(const snmp::mib::Database& mibs, std::string_view oid) {
  const std::optional<MibObject> object = ObjectAt(mibs, oid);
  if (!object) return {};
  // A module's text is Latin-1 where it is not UTF-8; the row keeps UTF-8.
  return DisplayToBytes(BytesToDisplay(mibs.At(object->node).units));
}

void ConnectWatchSources(WatchPage* watch, const DiscoveryPage* discovery, ModbusPage* modbus,
                         SnmpPage* snmp, HttpServerPage* http, const MibCatalog* mibs) {
  ConnectPolled(watch, discovery, modbus);
  ConnectPolled(watch, discovery, snmp, mibs);
  QObject::connect(http, &HttpServerPage::pushReceived, watch, &WatchPage::FollowPush);
  OfferPushValues(http->addWatchB, http, [watch, http](const std::string& element) {
    WatchRequest request;
    request.kind = SourceKind::Push;
    request.host = komumikacna::watch::PushDeviceId(http->LastPushBody());
    request.element = element;
    watch->AddWatch(request);
  });
  OfferPushValues(http->watchAllB, http, [watch, http](const std::string& element) {
    watch->FollowOnAllDevices(element);
    watch->FollowPush(http->LastPushBody());
  });
}
