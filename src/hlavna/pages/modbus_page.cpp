/*
 * Builds one Modbus request from the fields, sends it on a worker and logs the command and the
 * reply. Function, register and length each have a decimal spin box and a hex field that
 * ConnectTwin keeps in step; requests read the spin boxes, so hex input counts only through them.
 * ModBtnClick disables the button until ModbusIdle comes back, which holds the page to one request
 * at a time. WatchRequestNow reads the same fields without sending anything.
 */
#include "hlavna/pages/modbus_page.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QWheelEvent>
#include <memory>

#include "hlavna/window/anchors.h"
#include "hlavna/window/controls.h"
#include "hlavna/logs/display_text.h"
#include "hlavna/window/event_hook.h"
#include "hlavna/window/keep_focus.h"
#include "hlavna/logs/log_view.h"
#include "hlavna/logs/memo.h"
#include "hlavna/window/typed_key.h"
#include "hlavna/watch/watch_buttons.h"
#include "komumikacna/modbus/modbus.h"
#include "komumikacna/modbus/modbus_fields.h"
#include "komumikacna/workers/request_worker.h"

using namespace komumikacna;

namespace {

// One pair: the number field holds the value the request uses; the hex field shows it and
// lets the user type it.
void ConnectTwin(QStatusBar* status, QSpinBox* number, QLineEdit* hex, const ModbusTwin& twin) {
  // Number to hex, except while the user types in the hex field: the text stays as typed.
  QObject::connect(number, &QSpinBox::valueChanged, hex, [hex, &twin](int value) {
    // Typing 3 on the way to 3E8 already sets the number to 3; writing that back now would change
    // the text under the cursor.
    if (hex->window()->focusWidget() == hex) return;
    // setText fires textChanged, which sets the number to the value it already has. A QSpinBox
    // emits nothing for an unchanged value, so the exchange ends there.
    hex->setText(QString::fromStdString(NumberToHexText(value, twin.hex_digits)));
  });

  // Hex to number. A text that is no number (empty, not hex, over 64 bits) leaves the number
  // as it is and says so in the status bar until the text is a number again.
  auto rejection = std::make_shared<QString>();
  QObject::connect(hex, &QLineEdit::textChanged, number,
                   [status, number, &twin, rejection](const QString& text) {
                     const auto value = HexTextToNumber(text.toStdString());
                     if (!value) {
                       *rejection = QString::fromStdString(
                           HexEntryRejectedText(twin, text.toStdString(), number->value()));
                       status->showMessage(*rejection);
                       return;
                     }
                     // Clears only this pair's own message; one that another pair or a send has
                     // put there since then stays.
                     if (!rejection->isEmpty() && status->currentMessage() == *rejection) {
                       status->clearMessage();
                     }
                     rejection->clear();
                     // The text can hold up to 64 bits while setValue takes an int, so the value
                     // is clamped to the field's range before it is narrowed.
                     number->setValue(ClampToTwin(twin, *value));
                   });

  // Filters typed keys only. Text pasted from the context menu does not pass here and is checked
  // by the textChanged handler above.
  EventHook::Install(hex, QEvent::KeyPress, [](QEvent* event) {
    return RejectsTypedCharacter(static_cast<QKeyEvent*>(event), IsHexFieldKey);
  });
  // Each wheel notch steps the number with wrap-around; the event goes on to the field.
  EventHook::Install(hex, QEvent::Wheel, [number, &twin](QEvent* event) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // A purely horizontal wheel movement has a vertical delta of 0; without the check it would
    // count as a step down.
    if (delta != 0) number->setValue(WheelStep(twin, number->value(), delta > 0));
    return false;
  });
}

}  // namespace

ModbusPage::ModbusPage(QTabWidget* tabs, Anchors& anchors, QStatusBar* status)
    : Page(tabs, "ModbusTAB", "Modbus", anchors), status_(status) {
  adre = Named(new QLineEdit(this), "adre", " IP Address or Hostname ");
  anchors_.Place(adre, QRect(16, 24, 136, 23));
  funcHexED = NewHexEdit(this, "funcHexED", "04", "function HEX ");
  funcHexED->setMaxLength(6);
  anchors_.Place(funcHexED, QRect(264, 24, 46, 23));
  funcSPE = NewSpin(this, "funcSPE", 0, 255, 4, " function DEC ");
  anchors_.Place(funcSPE, QRect(312, 24, 56, 23));
  regHexED = NewHexEdit(this, "regHexED", "0006", "register no HEX ");
  anchors_.Place(regHexED, QRect(392, 24, 54, 23));
  regSPE = NewSpin(this, "regSPE", 0, 65535, 6, " register no DEC ");
  anchors_.Place(regSPE, QRect(448, 24, 72, 23));
  dataHexED = NewHexEdit(this, "dataHexED", "0002", " length or data HEX ");
  anchors_.Place(dataHexED, QRect(544, 24, 54, 23));
  dataSPE = NewSpin(this, "dataSPE", 0, 65535, 2, " length or data DEC ");
  anchors_.Place(dataSPE, QRect(600, 24, 72, 23));
  prte = NewSpin(this, "prte", 1, 65534, 502, " TCP PORT ");
  anchors_.Place(prte, QRect(160, 24, 72, 23));
  ModBtn = Named(new QPushButton(QStringLiteral("&Send Modbus TCP"), this), "ModBtn",
                 " Send and Receive Modbus data ");
  anchors_.Place(ModBtn, QRect(16, 64, 168, 33));
  ModMO = NewLog(this, "ModMO", nullptr);
  anchors_.Place(ModMO, QRect(16, 105, 762, 222), kAllSides);
  // The entries must stay in the order of ModbusFormat, because requests cast currentIndex() + 1
  // to it: the first entry, index 0, becomes the format with value 1.
  ModFmCB = NewList(this, "ModFmCB",
                    {QStringLiteral(" integer\t(int 16)"), QStringLiteral(" long\t(int 32)"),
                     QStringLiteral(" single\t(float 32)"), QStringLiteral(" binary"),
                     QStringLiteral(" string"), QStringLiteral(" hex")},
                    0, " Select how to show returned Modbus data ");
  ModFmCB->setMaxVisibleItems(222);
  anchors_.Place(ModFmCB, QRect(264, 64, 168, 23));

  std::tie(addWatchB, watchAllB) =
      NewWatchButtons(this, anchors_, QRect(448, 64, 104, 25), QRect(556, 64, 152, 25));

  connect(ModBtn, &QPushButton::clicked, this, &ModbusPage::ModBtnClick);
  // Connected before the preset values below are set, so that these reach the hex fields through
  // valueChanged: register 1000 shows as 3E8 hex instead of the 0006 the field was made with. The
  // handlers keep a reference to the twin, so it has to be a lasting constant and not a temporary.
  ConnectTwin(status_, funcSPE, funcHexED, kFunctionTwin);
  ConnectTwin(status_, regSPE, regHexED, kRegisterTwin);
  ConnectTwin(status_, dataSPE, dataHexED, kLengthOrDataTwin);
  // The preset request: function 3, from register 1000, 8 registers.
  funcSPE->setValue(3);
  regSPE->setValue(1000);
  dataSPE->setValue(8);
}

// Only the host changes; port, function, register and length stay as they were.
void ModbusPage::UseDevice(const QString& host) { adre->setText(host); }

// Takes the fields as they stand at the call, so later edits do not change a request already
// handed out.
komumikacna::watch::WatchRequest ModbusPage::WatchRequestNow() const {
  using komumikacna::watch::ValueFormat;
  komumikacna::watch::WatchRequest request;
  request.kind = komumikacna::watch::SourceKind::Modbus;
  request.host = DisplayToBytes(adre->text());
  // The narrowing casts here and below lose nothing, since the spin boxes end at 65534, 255 and
  // 65535.
  request.port = static_cast<std::uint16_t>(prte->value());
  request.function = static_cast<std::uint8_t>(funcSPE->value());
  request.register_address = static_cast<std::uint16_t>(regSPE->value());
  request.length = static_cast<std::uint16_t>(dataSPE->value());
  switch (static_cast<ModbusFormat>(ModFmCB->currentIndex() + 1)) {
    case ModbusFormat::Int16: request.format = ValueFormat::Int16; break;
    case ModbusFormat::Int32: request.format = ValueFormat::Int32; break;
    case ModbusFormat::Single: request.format = ValueFormat::Float32; break;
    default: request.format = ValueFormat::UInt16; break;  // binary, string, hex: the word
  }
  return request;
}

std::vector<NotifyCode> ModbusPage::Codes() const {
  return {NotifyCode::ModbusIdle, NotifyCode::ModbusLogAdd};
}

void ModbusPage::HandleNotify(Notification& notification) {
  if (notification.code == NotifyCode::ModbusLogAdd) AddMemoLines(ModMO, notification.text);
  if (notification.code == NotifyCode::ModbusIdle) SetEnabledKeepingFocus(ModBtn, true);
}

void ModbusPage::ModBtnClick() {
  // A disabled button sends no clicks, but this method is public and can also be called directly.
  if (!ModBtn->isEnabled()) return;  // one request at a time
  const std::string host = DisplayToBytes(adre->text());
  const std::string port = std::to_string(prte->value());
  status_->showMessage(BytesToDisplay(" Sending Modbus command to " + host + ":" + port + " ..."));
  SetEnabledKeepingFocus(ModBtn, false);
  // Copies the fields on the window's thread. The worker holds the copy by value and reads no
  // widget, so edits made during the request do not affect it.
  const ModbusRequest request{host,
                              port,
                              funcSPE->value(),
                              static_cast<std::uint16_t>(regSPE->value()),
                              static_cast<std::uint16_t>(dataSPE->value()),
                              static_cast<ModbusFormat>(ModFmCB->currentIndex() + 1),
                              DecimalSeparator()};
  // ModbusIdle is given as the code that marks the end of the request. HandleNotify enables the
  // button on that code alone, so without it no further request could be sent.
  StartRequest(
      [request] {
        const ModbusSendLines lines = SendModbusRequest(request);
        // Both lines are posted after SendModbusRequest has returned, so the command appears in
        // the log together with its reply and not while the device is still being waited for.
        PostUiText(lines.command, NotifyCode::ModbusLogAdd);
        PostUiText(lines.reply, NotifyCode::ModbusLogAdd);
      },
      NotifyCode::ModbusIdle);
}
