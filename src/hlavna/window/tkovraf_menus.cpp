// The window's menus: captions, names and hints.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "hlavna/window/controls.h"
#include "hlavna/window/tkovraf.h"
#include "komumikacna/settings.h"

void TKOVRAF::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName("MenuItem1");
  MenuItem6 = Named(file->addAction(QStringLiteral("Discovery ")), "MenuItem6");
  MenuItem6->setStatusTip(QStringLiteral(" Look for Devices on the Local Network "));
  file->addSeparator()->setObjectName("N3");
  openWatchListMN =
      Named(file->addAction(QStringLiteral("&Open Watch List...")), "openWatchListMN");
  openWatchListMN->setStatusTip(
      QStringLiteral(" Replace the Watch page's rows with those of a watch list file "));
  saveWatchListMN =
      Named(file->addAction(QStringLiteral("Save Watch List &As...")), "saveWatchListMN");
  saveWatchListMN->setStatusTip(
      QStringLiteral(" Save the Watch page's rows and the SNMPv3 users as a watch list file "));
  file->addSeparator()->setObjectName("N5");
  restorewinsizeMN =
      Named(file->addAction(QStringLiteral("Restore default window size")), "restorewinsizeMN");
  file->addSeparator()->setObjectName("N1");
  MenuItem4 = Named(file->addAction(QStringLiteral("Exit")), "MenuItem4");

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName("MenuItem2");
  getlogcsvMN = Named(tools->addAction(QStringLiteral("Generate request to download Log.csv")),
                      "getlogcsvMN");
  getlogcsvMN->setStatusTip(
      QStringLiteral(" Generate request for download log with authentification "));

  QMenu* settings = bar->addMenu(QStringLiteral("&Settings"));
  settings->setObjectName("MenuItem3");
  struct Toggle {
    QAction** action;
    const char* name;
    const char* caption;
    const char* hint;
  };
  const Toggle toggles[] = {
      {&DebugMN, "DebugMN", "Log Debug messages", " Add debug messages to log "},
      {&UDPbindMN, "UDPbindMN", "Bind to all Local Addresses",
       " While Discovery Bind to all found local IP Addresses "},
      {&AddAdminMN, "AddAdminMN", "Open WEB page with default creditials", nullptr},
      {&AutoFwMN, "AutoFwMN", "Automatically get Model and Firmware",
       " During Discovery also try to get Device Model and Firmware "},
      {&AnswerInformsMN, "AnswerInformsMN", "Answer Informs",
       " The SNMP Trap receiver answers the informs it decodes (v2c, and v3 as its own "
       "engine) "},
      {&MibNamesMN, "MibNamesMN", "Show MIB Names",
       " The trap log names each notification and value from the loaded MIB modules "},
  };
  for (const Toggle& toggle : toggles) {
    *toggle.action = Named(settings->addAction(QString::fromUtf8(toggle.caption)), toggle.name);
    (*toggle.action)->setCheckable(true);
    if (toggle.hint != nullptr) (*toggle.action)->setStatusTip(QString::fromUtf8(toggle.hint));
  }
  const auto& login = komumikacna::DefaultCredentials();
  AddAdminMN->setStatusTip(QString::fromStdString(" When opening Device's web page, use " +
                                                  login.user + ":" + login.password + " "));
  AutoFwMN->setChecked(true);
  settings->addSeparator()->setObjectName("N4");
  snmpv3UsersMN = Named(settings->addAction(QStringLiteral("SNMPv3 Users...")), "snmpv3UsersMN");
  snmpv3UsersMN->setStatusTip(
      QStringLiteral(" Users whose SNMPv3 notifications are verified and decrypted "));
  mibModulesMN = Named(settings->addAction(QStringLiteral("MIB Modules...")), "mibModulesMN");
  mibModulesMN->setStatusTip(
      QStringLiteral(" The folders and files of MIB modules loaded, and what the load found "));
  for (QMenu* menu : {file, tools, settings}) {
    menu->setToolTipsVisible(true);
    for (QAction* action : menu->actions()) action->setToolTip(action->statusTip());
  }

  // The maker's page and About sit at the right end of the menu bar.
  auto* right = new QMenuBar(bar);
  right->setObjectName("rightMenuBar");
  webmakermn = Named(right->addAction(QStringLiteral("www.dazuzer.com  ")), "webmakermn");
  webmakermn->setStatusTip(QStringLiteral(" go to web page for Dazuzer devices "));
  MenuItem5 = Named(right->addAction(QStringLiteral("&About")), "MenuItem5");
  bar->setCornerWidget(right, Qt::TopRightCorner);
}
