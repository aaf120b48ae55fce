// The window's controls as designed: places, anchors, captions, presets, limits and hints.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <type_traits>

#include "hlavna/device_table.h"
#include "hlavna/log_view.h"
#include "hlavna/tkovraf.h"
#include "komumikacna/settings.h"

namespace {

// The tool tip shows beside the control, the status tip in the window's status bar while the
// pointer is over it.
void SetHint(QWidget* control, const char* hint) {
  control->setToolTip(QString::fromUtf8(hint));
  control->setStatusTip(QString::fromUtf8(hint));
}

// Returns the pointer it was given, so a control can be created, named and stored in one
// expression. The hint works for widgets only: SetHint takes a QWidget, and if constexpr keeps
// that call from being compiled for a QAction. A hint passed with an action would be dropped
// silently, which is why the menu code sets status tips itself.
template <class Control>
Control* Named(Control* control, const char* name, const char* hint = nullptr) {
  control->setObjectName(QString::fromLatin1(name));
  if constexpr (std::is_base_of_v<QWidget, Control>) {
    if (hint != nullptr) SetHint(control, hint);
  }
  return control;
}

// The page is created without a parent; addTab hands it to the tab widget, which then owns it.
// Tabs appear in the order of these calls.
QWidget* AddPage(QTabWidget* pages, const char* name, const char* caption) {
  auto* page = Named(new QWidget, name);
  pages->addTab(page, QString::fromUtf8(caption));
  return page;
}

// Lines are not wrapped, so each line of text stays one line on screen and long ones scroll
// sideways.
QPlainTextEdit* NewMemo(QWidget* page, const char* name, const char* hint, bool read_only = true) {
  auto* memo = Named(new QPlainTextEdit(page), name, hint);
  memo->setReadOnly(read_only);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

// A log the program writes and the user only reads.
LogView* NewLog(QWidget* page, const char* name, const char* hint) {
  return Named(new LogView(page), name, hint);
}

QSpinBox* NewSpin(QWidget* page, const char* name, int minimum, int maximum, int value,
                  const char* hint) {
  auto* spin = Named(new QSpinBox(page), name, hint);
  // The range must come before the value: a new QSpinBox allows 0 to 99, so a preset such as 502
  // set first would be cut to 99.
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

QComboBox* NewList(QWidget* page, const char* name, const QStringList& items, int selected,
                   const char* hint) {
  auto* list = Named(new QComboBox(page), name, hint);
  list->addItems(items);
  // Set after the items are added, since an empty list has no position to select. Positions count
  // from 0.
  list->setCurrentIndex(selected);
  return list;
}

QLineEdit* NewHexEdit(QWidget* page, const char* name, const char* text, const char* hint) {
  auto* edit = Named(new QLineEdit(QString::fromLatin1(text), page), name, hint);
  // Changes a copy of the edit's own palette, so only the text colour differs from the other
  // edits. The green marks the hexadecimal fields beside their decimal spin boxes.
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, QColor(0, 128, 0));
  edit->setPalette(palette);
  return edit;
}

// Shows "0 B" until a size is reported. The text is held to the right edge, so it grows leftwards
// as the number gets longer.
QLabel* NewSizeLabel(QWidget* page, const char* name) {
  auto* label = Named(new QLabel(QStringLiteral("0 B"), page), name, " Size of last data received ");
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// Height of every labeled edit; the height in the design rectangle passed to NewLabeledEdit is not
// used.
constexpr int kEditHeight = 23;
// Distance from the top of the caption to the top of its edit. The caption is 16 high, which
// leaves one pixel between them: for an edit at 32 the caption covers 15 to 30.
constexpr int kLabelAbove = 17;

}  // namespace

// A labeled edit: the edit at its design place, its caption above it as the edit's buddy.
static QLineEdit* NewLabeledEdit(Anchors& anchors, QWidget* page, const char* name,
                                 const char* caption, const QString& text, QRect design,
                                 unsigned anchor, const char* hint = nullptr) {
  auto* edit = Named(new QLineEdit(text, page), name, hint);
  // The caption is named after its edit, so passLE gets passLELabel. The joined string is a
  // temporary, which is fine because Named copies the name before the statement ends.
  auto* label = Named(new QLabel(QString::fromUtf8(caption), page),
                      (std::string(name) + "Label").c_str());
  // With a buddy set, the letter after "&" in the caption becomes a shortcut to the edit: Alt+P
  // reaches the one captioned "&Password". Without it the "&" would be shown as a character.
  label->setBuddy(edit);
  const QRect box(design.left(), design.top(), design.width(), kEditHeight);
  anchors.Place(edit, box, anchor);
  // Uses the same anchor as the edit, so the two stay together when the window is resized.
  anchors.Place(label, QRect(design.left(), design.top() - kLabelAbove, design.width(), 16),
                anchor);
  return edit;
}

// Creates the actions and stores them in the window's fields; the constructor connects them
// afterwards, and the menus own them. Status tips have to be set before the loop that copies them
// into tool tips.
void TKOVRAF::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName("MenuItem1");
  MenuItem6 = Named(file->addAction(QStringLiteral("Discovery ")), "MenuItem6");
  MenuItem6->setStatusTip(QStringLiteral(" Look for Devices on the Local Network "));
  file->addSeparator()->setObjectName("N3");
  restorewinsizeMN =
      Named(file->addAction(QStringLiteral("Restore default window size")), "restorewinsizeMN");
  file->addSeparator()->setObjectName("N1");
  MenuItem4 = Named(file->addAction(QStringLiteral("Exit")), "MenuItem4");

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->setObjectName("MenuItem2");
  getlogcsvMN = Named(tools->addAction(QStringLiteral("Generate request to download Log.csv")),
                      "getlogcsvMN");
  getlogcsvMN->setStatusTip(QStringLiteral(" Generate request for download log with authentification "));

  QMenu* settings = bar->addMenu(QStringLiteral("&Settings"));
  settings->setObjectName("MenuItem3");
  struct Toggle {
    // Address of the window's field, not the action itself: the action does not exist until the
    // loop below creates it and stores it there.
    QAction** action;
    const char* name;
    const char* caption;
    const char* hint;
  };
  // The order here is the order in the menu. AddAdminMN has no hint because its tip is put
  // together below from the default credentials.
  const Toggle toggles[] = {
      {&DebugMN, "DebugMN", "Log Debug messages", " Add debug messages to log "},
      {&UDPbindMN, "UDPbindMN", "Bind to all Local Addresses",
       " While Discovery Bind to all found local IP Addresses "},
      {&AddAdminMN, "AddAdminMN", "Open WEB page with default creditials", nullptr},
      {&AutoFwMN, "AutoFwMN", "Automatically get Model and Firmware",
       " During Discovery also try to get Device Model and Firmware "},
  };
  for (const Toggle& toggle : toggles) {
    *toggle.action = Named(settings->addAction(QString::fromUtf8(toggle.caption)), toggle.name);
    (*toggle.action)->setCheckable(true);
    if (toggle.hint != nullptr) (*toggle.action)->setStatusTip(QString::fromUtf8(toggle.hint));
  }
  const auto& login = komumikacna::DefaultCredentials();
  AddAdminMN->setStatusTip(QString::fromStdString(" When opening Device's web page, use " +
                                                  login.user + ":" + login.password + " "));
  // The other toggles are left unticked here; FormCreate ticks UDPbindMN later.
  AutoFwMN->setChecked(true);
  for (QMenu* menu : {file, tools, settings}) {
    // Qt menus do not show tool tips unless told to. An action without a status tip gets an empty
    // tool tip, for which Qt shows the action's own text.
    menu->setToolTipsVisible(true);
    for (QAction* action : menu->actions()) action->setToolTip(action->statusTip());
  }

  // The maker's page and About sit at the right end of the menu bar.
  auto* right = new QMenuBar(bar);
  right->setObjectName("rightMenuBar");
  webmakermn = Named(right->addAction(QStringLiteral("www.dazuzer.com  ")), "webmakermn");
  webmakermn->setStatusTip(QStringLiteral(" go to web page for Dazuzer devices "));
  MenuItem5 = Named(right->addAction(QStringLiteral("&About")), "MenuItem5");
  // A menu bar lays its menus out from the left, so the right-hand entries need a bar of their
  // own, placed in the corner of the first.
  bar->setCornerWidget(right, Qt::TopRightCorner);
}

void TKOVRAF::BuildDiscoveryPage() {
  DiscoveryTAB = AddPage(StrankyT, "DiscoveryTAB", "Discovery");
  QWidget* page = DiscoveryTAB;

  // The table has six columns. The header labels, the widths array with its loop, and kLastColumn
  // in tkovraf.cpp all depend on that number and must change together.
  NajdeneSG = Named(new DeviceTable(9, 6, page), "NajdeneSG", " Discovered devices ");
  NajdeneSG->setHorizontalHeaderLabels({QStringLiteral("№ "), QStringLiteral(" Hostname"),
                                        QStringLiteral(" Serial / MAC"), QStringLiteral(" Address"),
                                        QStringLiteral(" Model"), QStringLiteral(" Firmware")});
  NajdeneSG->verticalHeader()->hide();  // column 0 is the fixed number column
  NajdeneSG->verticalHeader()->setDefaultSectionSize(24);
  NajdeneSG->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  NajdeneSG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // FormResize works out the last column's width; letting Qt stretch that section as well would
  // override it.
  NajdeneSG->horizontalHeader()->setStretchLastSection(false);
  // Starting widths, 741 in all for a table 757 wide. The last one, 144, holds only until
  // FormResize runs on a window wider than kNarrowestAdjustedWidth.
  const int widths[] = {40, 130, 156, 175, 96, 144};
  for (int column = 0; column < 6; ++column) NajdeneSG->setColumnWidth(column, widths[column]);
  NajdeneSG->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The selection is a single block of neighbouring cells, never scattered ones.
  NajdeneSG->setSelectionMode(QAbstractItemView::ContiguousSelection);
  NajdeneSG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NajdeneSG->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  NajdeneSG->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Makes Qt emit customContextMenuRequested, which opens najdenePM; with the default policy the
  // signal would not come.
  NajdeneSG->setContextMenuPolicy(Qt::CustomContextMenu);
  anchors_.Place(NajdeneSG, QRect(16, 16, 757, 236), kAllSides);

  najdenePM = Named(new QMenu(NajdeneSG), "najdenePM");
  najdenePM->setToolTipsVisible(true);
  copyMNI = Named(najdenePM->addAction(QStringLiteral("Copy [CTRL + C]")), "copyMNI");
  copyMNI->setStatusTip(QStringLiteral(" CTRL + C "));
  najdenePM->addSeparator()->setObjectName("N2");
  CopyRowMNI = Named(najdenePM->addAction(QStringLiteral("Copy selected Row")), "CopyRowMNI");
  CopyRowMNI->setStatusTip(QStringLiteral(" Copy selected row to Clipboard "));
  CopyAllMNI = Named(najdenePM->addAction(QStringLiteral("Copy all Data")), "CopyAllMNI");
  CopyAllMNI->setStatusTip(QStringLiteral(" Copy All data to Clipboard "));
  // Copies the status tips set just above, so it must stay after them.
  for (QAction* action : {copyMNI, CopyRowMNI, CopyAllMNI}) action->setToolTip(action->statusTip());
  // For a scrolling widget such as this table the point is given in viewport coordinates. Mapping
  // it through the table itself would put the menu too high by the height of the header. popup()
  // returns at once, so the window goes on working while the menu is open.
  connect(NajdeneSG, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { najdenePM->popup(NajdeneSG->viewport()->mapToGlobal(at)); });

  DiscoveryB = Named(new QPushButton(QStringLiteral("Start &Discovery"), page), "DiscoveryB",
                     " Look for Devices on the Local Network ");
  anchors_.Place(DiscoveryB, QRect(16, 284, 168, 33), kLeftBottom);

  // The login fields start with the default credentials, and the user can overwrite them.
  const auto& credentials = komumikacna::DefaultCredentials();
  usernameLE = NewLabeledEdit(anchors_, page, "usernameLE", "User &Name",
                              QString::fromStdString(credentials.user), QRect(480, 282, 128, 33),
                              kRightBottom);
  passLE = NewLabeledEdit(anchors_, page, "passLE", "&Password",
                          QString::fromStdString(credentials.password), QRect(640, 282, 128, 33),
                          kRightBottom);
  // Hides the characters on screen only; text() still returns what was typed.
  passLE->setEchoMode(QLineEdit::Password);
  // Left empty here; FormCreate fills it from the BroadcastAddress setting.
  broadcadrLE = NewLabeledEdit(
      anchors_, page, "broadcadrLE", "&Broadcast Addr.", QString(), QRect(210, 282, 168, 33),
      kLeftBottom,
      " Broadcast address, if you have more Network interfaces, use something like 192.168.1.255 ");
}

void TKOVRAF::BuildDataPage() {
  XMLsTAB = AddPage(StrankyT, "XMLsTAB", "Data");
  QWidget* page = XMLsTAB;
  DataMO = NewLog(page, "DataMO", nullptr);
  anchors_.Place(DataMO, QRect(16, 121, 760, 203), kAllSides);
  Button1 = Named(new QPushButton(QStringLiteral("&Get status.xml"), page), "Button1",
                  " receive status.xml from device listed above with user name and password "
                  "listed on the Discovery tab ");
  anchors_.Place(Button1, QRect(16, 72, 136, 33));
  deviceaddrportLE = NewLabeledEdit(anchors_, page, "deviceaddrportLE", "Device Address:port",
                                    QString(), QRect(16, 32, 136, 23), kTopLeft,
                                    "enter device IP address and HTTP port  (192.168.1.2:80) ");
  const auto& credentials = komumikacna::DefaultCredentials();
  // The false makes this memo editable, unlike the logs: the user writes the request here.
  httpcmdMO = NewMemo(page, "httpcmdMO", " Custom HTTP command ", false);
  // An example request to start from, with the default login in its query in the form
  // a=user:password. It has a request line only, with no headers and no line end.
  httpcmdMO->setPlainText(QString::fromStdString("GET /status.xml?a=" + credentials.user + ":" +
                                                 credentials.password + " HTTP/1.1"));
  httpcmdMO->setTabChangesFocus(true);  // a TAB typed here would be sent with the request
  // Its right edge, 168 + 456 = 624, lies 16 pixels before Button2. The memo stretches with the
  // window while the button moves with the right side, which keeps that gap.
  anchors_.Place(httpcmdMO, QRect(168, 17, 456, 88), kTopLeftRight);
  Button2 = Named(new QPushButton(QStringLiteral("&Send and Show"), page), "Button2",
                  " Send Custom HTTP command and Show response ");
  anchors_.Place(Button2, QRect(640, 72, 136, 33), kTopRight);
  dechuncb = Named(new QCheckBox(QStringLiteral("&Decode Chunked"), page), "dechuncb",
                   " decode CHUNKED data ");
  anchors_.Place(dechuncb, QRect(640, 42, 153, 23), kTopRight);
  ghttpLB = NewSizeLabel(page, "ghttpLB");
  // Ends at 642 + 134 = 776, the same right edge as Button2 and DataMO.
  anchors_.Place(ghttpLB, QRect(642, 8, 134, 33), kTopRight);
}

// Function, register and data each have a hexadecimal edit and a decimal spin box side by side.
// The presets of a pair are the same number: 04 and 4, 0006 and 6, 0002 and 2. Change both when
// changing one.
void TKOVRAF::BuildModbusPage() {
  ModbusTAB = AddPage(StrankyT, "ModbusTAB", "Modbus");
  QWidget* page = ModbusTAB;
  adre = Named(new QLineEdit(page), "adre", " IP Address or Hostname ");
  anchors_.Place(adre, QRect(16, 24, 136, 23));
  funcHexED = NewHexEdit(page, "funcHexED", "04", "function HEX ");
  funcHexED->setMaxLength(6);
  anchors_.Place(funcHexED, QRect(264, 24, 46, 23));
  // The range is one byte, the size of a Modbus function code.
  funcSPE = NewSpin(page, "funcSPE", 0, 255, 4, " function DEC ");
  anchors_.Place(funcSPE, QRect(312, 24, 56, 23));
  regHexED = NewHexEdit(page, "regHexED", "0006", "register no HEX ");
  anchors_.Place(regHexED, QRect(392, 24, 54, 23));
  // Register and data are 16-bit fields in a Modbus request, hence the limit of 65535 here and in
  // dataSPE.
  regSPE = NewSpin(page, "regSPE", 0, 65535, 6, " register no DEC ");
  anchors_.Place(regSPE, QRect(448, 24, 72, 23));
  dataHexED = NewHexEdit(page, "dataHexED", "0002", " length or data HEX ");
  anchors_.Place(dataHexED, QRect(544, 24, 54, 23));
  dataSPE = NewSpin(page, "dataSPE", 0, 65535, 2, " length or data DEC ");
  anchors_.Place(dataSPE, QRect(600, 24, 72, 23));
  // 502 is the standard port for Modbus TCP.
  prte = NewSpin(page, "prte", 1, 65534, 502, " TCP PORT ");
  anchors_.Place(prte, QRect(160, 24, 72, 23));
  ModBtn = Named(new QPushButton(QStringLiteral("&Send Modbus TCP"), page), "ModBtn",
                 " Send and Receive Modbus data ");
  anchors_.Place(ModBtn, QRect(16, 64, 168, 33));
  ModMO = NewLog(page, "ModMO", nullptr);
  anchors_.Place(ModMO, QRect(16, 105, 762, 222), kAllSides);
  ModFmCB = NewList(page, "ModFmCB",
                    {QStringLiteral(" integer\t(int 16)"), QStringLiteral(" long\t(int 32)"),
                     QStringLiteral(" single\t(float 32)"), QStringLiteral(" binary"),
                     QStringLiteral(" string"), QStringLiteral(" hex")},
                    0, " Select how to show returned Modbus data ");
  // Far more than the six entries, so the list opens in full without scrolling.
  ModFmCB->setMaxVisibleItems(222);
  anchors_.Place(ModFmCB, QRect(264, 64, 168, 23));
}

// PageInput in snmp_page.cpp reads these fields at each press of Get or Set, so the values set
// here are only starting values.
void TKOVRAF::BuildSnmpPage() {
  SnmpTAB = AddPage(StrankyT, "SnmpTAB", "SNMP");
  QWidget* page = SnmpTAB;
  snmpGetB = Named(new QPushButton(QStringLiteral("SNMP Get"), page), "snmpGetB");
  anchors_.Place(snmpGetB, QRect(600, 32, 102, 33));
  snmpMO = NewLog(page, "snmpMO", " HTTP server communication log ");
  anchors_.Place(snmpMO, QRect(16, 139, 760, 185), kAllSides);
  // The prefix ends with a dot and the id starts without one, so together the presets read
  // 1.3.6.1.4.1.38783.5.1.1.0. Whoever edits either field has to keep exactly one dot between
  // them.
  OIDprefixLE = NewLabeledEdit(anchors_, page, "OIDprefixLE", "OID &Prefix",
                               QStringLiteral("1.3.6.1.4.1.38783."), QRect(240, 32, 168, 23),
                               kTopLeft);
  OIDidLE = NewLabeledEdit(anchors_, page, "OIDidLE", "OID &Id", QStringLiteral("5.1.1.0"),
                           QRect(424, 32, 152, 23), kTopLeft);
  snmpaddrLE = NewLabeledEdit(anchors_, page, "snmpaddrLE", "Device Address", QString(),
                              QRect(16, 32, 136, 23), kTopLeft, " IP Address or Hostname ");
  // Both community fields start from the defaults in the settings and are shown as plain text.
  readComLE = NewLabeledEdit(anchors_, page, "readComLE", "Read Comunity",
                             QString::fromStdString(komumikacna::DefaultReadCommunity()),
                             QRect(16, 90, 136, 23), kTopLeft);
  writeComLE = NewLabeledEdit(anchors_, page, "writeComLE", "Write Comunity",
                              QString::fromStdString(komumikacna::DefaultWriteCommunity()),
                              QRect(168, 90, 136, 23), kTopLeft);
  snmpSetB = Named(new QPushButton(QStringLiteral("SNMP Set"), page), "snmpSetB");
  anchors_.Place(snmpSetB, QRect(600, 90, 102, 33));
  snmpValueLE = NewLabeledEdit(anchors_, page, "snmpValueLE", "Value", QStringLiteral("1"),
                               QRect(472, 90, 104, 23), kTopLeft);
  // The order matters: PageInput passes the selected position, not the caption, as
  // value_type_position. Moving or inserting an entry would make the same choice stand for another
  // type. Position 1, INTEGER, goes with the preset value "1".
  snmpvaluecb = NewList(page, "snmpvaluecb",
                        {"BOOL", "INTEGER", "OCTSTR", "NULL", "OBJID", "ENUM", "SEQ", "SETOF",
                         "IPADDR", "COUNTER", "GAUGE", "TIMETICKS", "OPAQUE", "COUNTER64"},
                        1, " value type ");
  anchors_.Place(snmpvaluecb, QRect(328, 90, 100, 23));
  // 161 is the standard UDP port on which SNMP agents answer.
  smnpporte = NewSpin(page, "smnpporte", 1, 65534, 161, " UDP port ");
  anchors_.Place(smnpporte, QRect(160, 32, 64, 23));
}

void TKOVRAF::BuildTrapPage() {
  TrapTAB = AddPage(StrankyT, "TrapTAB", "SNMP Trap");
  QWidget* page = TrapTAB;
  trapstart = Named(new QPushButton(QStringLiteral("Start SNMP &Trap Server"), page), "trapstart");
  anchors_.Place(trapstart, QRect(112, 14, 192, 33));
  trapstop = Named(new QPushButton(QStringLiteral("Sto&p SNMP Trap Server"), page), "trapstop");
  anchors_.Place(trapstop, QRect(320, 14, 192, 33));
  TrapMO = NewLog(page, "TrapMO", " SNMP Trap receive log  ");
  anchors_.Place(TrapMO, QRect(16, 65, 760, 259), kAllSides);
  // 162 is the standard UDP port for SNMP traps. Many Unix systems let only privileged processes
  // listen below 1024, so starting the server there may need extra rights or another port.
  trapporte = NewSpin(page, "trapporte", 1, 65534, 162, " UDP port ");
  anchors_.Place(trapporte, QRect(16, 14, 80, 23));
}

void TKOVRAF::BuildHttpPage() {
  HttpTAB = AddPage(StrankyT, "HttpTAB", "HTTP server");
  QWidget* page = HttpTAB;
  HttpMO = NewLog(page, "HttpMO", " HTTP server communication log ");
  // Keeps its width of 448 and grows only in height; a wider window gives the extra room to
  // LastdataMO, which starts 8 pixels to the right and is anchored on all sides.
  anchors_.Place(HttpMO, QRect(16, 64, 448, 260), kTopLeftBottom);
  httpstartB = Named(new QPushButton(QStringLiteral("Start &HTTP Server"), page), "httpstartB");
  anchors_.Place(httpstartB, QRect(112, 14, 192, 33));
  HttpStopB = Named(new QPushButton(QStringLiteral("S&top HTTP Server"), page), "HttpStopB");
  anchors_.Place(HttpStopB, QRect(320, 14, 192, 33));
  httpporte = NewSpin(page, "httpporte", 1, 65534, 1080, " HTTP server Port ");
  anchors_.Place(httpporte, QRect(16, 14, 80, 23));
  LastdataMO = NewLog(page, "LastdataMO",
                       " Last datata received by HTTP server (Double Click or [Enter] to maximize "
                       "/ restore) ");
  // Stands in the log until the first data arrives.
  LastdataMO->SetText("Last data received");
  LastdataMO->setBackgroundRole(QPalette::Window);
  {
    QPalette palette = LastdataMO->palette();
    // The text area is painted in the Base colour, so giving it the Window colour makes this log
    // blend with the page around it.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    LastdataMO->setPalette(palette);
  }
  anchors_.Place(LastdataMO, QRect(472, 64, 304, 260), kAllSides);
  // Created empty; FormCreate puts in the PostResponse setting without its final CR LF.
  PostResponseED = Named(new QLineEdit(page), "PostResponseED", " Response to POST ");
  anchors_.Place(PostResponseED, QRect(528, 14, 136, 23), kTopRight);
  httpsLB = NewSizeLabel(page, "httpsLB");
  anchors_.Place(httpsLB, QRect(584, 14, 190, 33), kTopLeftRight);
  // The label's box reaches over the response edit; keep the edit usable above it.
  httpsLB->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The label is created after the edit and would otherwise be stacked above it. At design size
  // the two overlap from 584 to 664.
  httpsLB->lower();
}

// The log is the only control on its page and fills it from the top left corner, with no margin,
// growing on all sides with the window.
void TKOVRAF::BuildLogPage() {
  LogTAB = AddPage(StrankyT, "LogTAB", "Log");
  LogMemo = NewLog(LogTAB, "LogMemo", nullptr);
  anchors_.Place(LogMemo, QRect(0, 0, 789, 339), kAllSides);
}
