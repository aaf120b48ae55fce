// The Modbus page: one request per press, and the hex/decimal twins of its three numbers.
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QWheelEvent>
#include <memory>

#include "hlavna/event_hook.h"
#include "hlavna/memo.h"
#include "hlavna/tkovraf.h"
#include "hlavna/typed_key.h"
#include "komumikacna/modbus.h"
#include "komumikacna/modbus_fields.h"

using namespace komumikacna;

namespace {

// One pair: the number field holds the value the request uses; the hex field shows it and
// lets the user type it.
void ConnectTwin(QWidget* window, QStatusBar* status, QSpinBox* number, QLineEdit* hex,
                 const ModbusTwin& twin) {
  // Number to hex, except while the user types in the hex field: the text stays as typed.
  QObject::connect(number, &QSpinBox::valueChanged, hex, [window, hex, &twin](int value) {
    if (window->focusWidget() == hex) return;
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
                     if (!rejection->isEmpty() && status->currentMessage() == *rejection) {
                       status->clearMessage();
                     }
                     rejection->clear();
                     number->setValue(ClampToTwin(twin, *value));
                   });

  EventHook::Install(hex, QEvent::KeyPress, [](QEvent* event) {
    return RejectsTypedCharacter(static_cast<QKeyEvent*>(event), IsHexFieldKey);
  });
  // Each wheel notch steps the number with wrap-around; the event goes on to the field.
  EventHook::Install(hex, QEvent::Wheel, [number, &twin](QEvent* event) {
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (delta != 0) number->setValue(WheelStep(twin, number->value(), delta > 0));
    return false;
  });
}

}  // namespace

void TKOVRAF::ConnectModbusPage() {
  connect(ModBtn, &QPushButton::clicked, this, &TKOVRAF::ModBtnClick);
  ConnectTwin(this, HSB, funcSPE, funcHexED, kFunctionTwin);
  ConnectTwin(this, HSB, regSPE, regHexED, kRegisterTwin);
  ConnectTwin(this, HSB, dataSPE, dataHexED, kLengthOrDataTwin);
}

void TKOVRAF::ModBtnClick() {
  const std::string host = DisplayToBytes(adre->text());
  const std::string port = std::to_string(prte->value());
  // The exchange blocks this thread, so the progress text is painted now or never.
  HSB->showMessage(BytesToDisplay(" Sending Modbus command to " + host + ":" + port + " ..."));
  HSB->repaint();
  ModBtn->setEnabled(false);
  const ModbusSendLines lines = SendModbusRequest(
      {host, port, funcSPE->value(), static_cast<std::uint16_t>(regSPE->value()),
       static_cast<std::uint16_t>(dataSPE->value()),
       static_cast<ModbusFormat>(ModFmCB->currentIndex() + 1), DecimalSeparator()});
  AddMemoLines(ModMO, lines.command);
  AddMemoLines(ModMO, lines.reply);
  ModBtn->setEnabled(true);
}
