/*
 * Joins the polled pages' buttons and the HTTP page's pushes to the Watch page. Nothing is read
 * from a page when the connections are made: each click or choice asks afresh for the request, the
 * device hosts or the last push body. The Modbus and SNMP pages share one template, while the two
 * push buttons open menus that differ only in what a choice does.
 */
#include "hlavna/watch/watch_sources.h"

#include <QMenu>
#include <QPushButton>
#include <QStatusBar>

#include "hlavna/logs/display_text.h"
#include "hlavna/pages/discovery_page.h"
#include "hlavna/pages/http_page.h"
#include "hlavna/pages/modbus_page.h"
#include "hlavna/pages/snmp_page.h"
#include "hlavna/watch/watch_page.h"
#include "komumikacna/watch/push_values.h"

using komumikacna::watch::SourceKind;
using komumikacna::watch::WatchRequest;

namespace {

// A page's two buttons: its request now, or the same for every listed device.
template <class SourcePage>
void ConnectPolled(WatchPage* watch, const DiscoveryPage* discovery, SourcePage* page) {
  QObject::connect(page->addWatchB, &QPushButton::clicked, watch, [watch, page] {
    watch->AddWatch(page->WatchRequestNow());
  });
  QObject::connect(page->watchAllB, &QPushButton::clicked, watch, [watch, discovery, page] {
    watch->AddWatchOnDevices(page->WatchRequestNow(), discovery->DeviceHosts());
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

void ConnectWatchSources(WatchPage* watch, const DiscoveryPage* discovery, ModbusPage* modbus,
                         SnmpPage* snmp, HttpServerPage* http) {
  ConnectPolled(watch, discovery, modbus);
  ConnectPolled(watch, discovery, snmp);
  QObject::connect(http, &HttpServerPage::pushReceived, watch, &WatchPage::FollowPush);
  OfferPushValues(http->addWatchB, http, [watch, http](const std::string& element) {
    WatchRequest request;
    request.kind = SourceKind::Push;
    request.host = komumikacna::watch::PushDeviceId(http->LastPushBody());
    request.element = element;
    watch->AddWatch(request);
  });
  OfferPushValues(http->watchAllB, http, [watch, http](const std::string& element) {
    // The element is registered first; the last push then goes through the same slot that
    // pushReceived feeds, without waiting for the next one.
    watch->FollowOnAllDevices(element);
    watch->FollowPush(http->LastPushBody());
  });
}
