// HandleNotify: the one place where controls change on a worker's behalf.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>

#include "hlavna/log_view.h"
#include "hlavna/tkovraf.h"
#include "komumikacna/chunked.h"
#include "komumikacna/text_helpers.h"

using namespace komumikacna;

namespace {

std::string PermissionHint() {
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  return "You don't have permissions to listen on selected port. Run this program as root (sudo " +
         program + ") or use capabilities: (sudo setcap cap_net_bind_service=+epi " + program +
         ")\r\n";
}

// The status bar's last painting at once, in TickMs; kept on the bar itself.
constexpr char kStatusPaintedAt[] = "statusPaintedAt";
constexpr std::int64_t kFrameMs = 16;

// Sets the text and paints the bar at once, so that it shows even when the window is about to
// block; but at most once per display frame: in a flood of status texts (one per trap) the
// ones in between could not be seen, and painting each would stall the window. Those are
// painted with the next regular update.
void ShowStatusText(QStatusBar* bar, const QString& text) {
  bar->showMessage(text);
  const std::int64_t now = TickMs();
  const QVariant painted_at = bar->property(kStatusPaintedAt);
  if (painted_at.isValid() && now - painted_at.toLongLong() < kFrameMs) return;
  bar->repaint();
  bar->setProperty(kStatusPaintedAt, QVariant::fromValue<qlonglong>(now));
}

}  // namespace

void TKOVRAF::SetDeviceCell(int row, int column, const QString& text) {
  QTableWidgetItem* item = NajdeneSG->item(row, column);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    NajdeneSG->setItem(row, column, item);
  }
  item->setText(text);
}

void TKOVRAF::PrepareLines(Notification& notification) {
  switch (notification.code) {
    case DataSet:
    case PushLastData:
    case TrapLogSet:
      notification.lines = TakeLines(notification, decode_chunked_.load());
      break;
    default:
      break;  // lines added to a log are few per post: they are indexed as they are added
  }
}

LineStore TKOVRAF::TakeLines(Notification& notification, bool decode_chunked) {
  if (notification.lines) return std::move(*notification.lines);
  // The text is taken, so that its memory goes where the lines are made, not later.
  std::string text = std::move(notification.text);
  if (notification.code == DataSet && decode_chunked) return LineStore(DecodeChunked(text));
  return LineStore(std::move(text));
}

void TKOVRAF::HandleNotify(int code, const std::string& text, std::int64_t number) {
  Notification notification{code, text, number, std::nullopt};
  HandleNotify(notification);
}

void TKOVRAF::HandleNotify(Notification& notification) {
  const int code = notification.code;
  const std::string& text = notification.text;
  const std::int64_t number = notification.number;
  switch (code) {
    case DiscoveryIdle:
    case DiscoveryBusy:
      DiscoveryB->setEnabled(code == DiscoveryIdle);
      break;
    case HttpServerIdle:
    case HttpServerBusy:
      httpstartB->setEnabled(code == HttpServerIdle);
      break;
    case TrapServerIdle:
    case TrapServerBusy:
      trapstart->setEnabled(code == TrapServerIdle);
      trapporte->setEnabled(code == TrapServerIdle);
      break;
    case HttpGetIdle:
    case HttpGetBusy:
      Button1->setEnabled(code == HttpGetIdle);
      Button2->setEnabled(code == HttpGetIdle);
      break;
    case DeviceHostname:
      ++DeviceRowCount;
      if (NajdeneSG->rowCount() <= DeviceRowCount + 1) NajdeneSG->setRowCount(DeviceRowCount + 1);
      SetDeviceCell(DeviceRowCount, 1, BytesToDisplay(text));
      SetDeviceCell(DeviceRowCount, 0, QString::number(DeviceRowCount) + ' ');
      break;
    case DeviceSerial:
      SetDeviceCell(DeviceRowCount, 2, BytesToDisplay(text));
      break;
    case DeviceAddress:
      SetDeviceCell(DeviceRowCount, 3, BytesToDisplay(text));
      if (AutoFwMN->isChecked()) QueryModelFirmware(DeviceRowCount);
      break;
    case PortPermissionDenied:
      StrankyT->setCurrentWidget(LogTAB);
      AddMemoLines(LogMemo, PermissionHint());
      break;
    case LogPlain:
      AddMemoLines(LogMemo, text);
      break;
    case LogStamped:
      AddMemoLines(LogMemo, TimeStamp() + '\t' + text);
      break;
    case TrapLogAdd:
      AddMemoLines(TrapMO, text);
      break;
    case TrapLogSet:
      TrapMO->SetLines(TakeLines(notification, false));
      break;
    case StatusText:
      ShowStatusText(HSB, BytesToDisplay(text));
      break;
    case DataSet:
      DataMO->SetLines(TakeLines(notification, dechuncb->isChecked()));
      break;
    case DataAdd:
      AddMemoLines(DataMO, text);
      break;
    case DataSize:
      ghttpLB->setText(QString::fromStdString(SizeText(number, DecimalSeparator()) + "B"));
      break;
    case PushLastData:
      LastdataMO->SetLines(TakeLines(notification, false));
      break;
    case PushLogAdd:
      AddMemoLines(HttpMO, text);
      break;
    case PushSize:
      httpsLB->setText(QString::fromStdString(SizeTextShort(number, DecimalSeparator()) + "B"));
      break;
    case StartHttpServer:
      httpstartBClick();
      break;
    case StartTrapServer:
      trapstartClick();
      break;
    case AutoStart:
      PostUiCode(StartHttpServer);
      PostUiCode(StartTrapServer);
      break;
    default:
      break;  // not ours
  }
}
