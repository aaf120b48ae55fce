// The SNMP Trap page: starting and stopping the trap receiver.
#include <QPushButton>
#include <QSpinBox>

#include "hlavna/tkovraf.h"
#include "snmp/trap_receiver.h"

void TKOVRAF::ConnectTrapPage() {
  connect(trapstart, &QPushButton::clicked, this, &TKOVRAF::trapstartClick);
  connect(trapstop, &QPushButton::clicked, this, &TKOVRAF::trapstopClick);
}

void TKOVRAF::trapstartClick() {
  // A click that reaches us before the busy code has disabled Start must not start a second
  // receiver and lose the handle of the running one.
  if (trap_receiver_.Running()) return;
  snmp::TrapPortText.Set(std::to_string(trapporte->value()));
  trap_receiver_ = komumikacna::StartWorker<snmp::TTrapTH>();
}

void TKOVRAF::trapstopClick() {
  if (trap_receiver_.Running()) trap_receiver_.RequestStop();
}
