// SCAFFOLD: replaced by the page's real handlers.
#include "hlavna/tkovraf.h"

void TKOVRAF::ConnectDiscoveryPage() {}
void TKOVRAF::DiscoveryBClick() {}
void TKOVRAF::NajdeneSGDblClick() {}
void TKOVRAF::copyMNIClick() {}
void TKOVRAF::CopyRowMNIClick() {}
void TKOVRAF::CopyAllMNIClick() {}
void TKOVRAF::NajdeneSGKeyPress(QKeyEvent*) {}
void TKOVRAF::QueryModelFirmware(int) {}
void TKOVRAF::OpenDeviceWebPage(const QString&) {}
