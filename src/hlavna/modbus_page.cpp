// SCAFFOLD: replaced by the page's real handlers.
#include "hlavna/tkovraf.h"

void TKOVRAF::ConnectModbusPage() {}
void TKOVRAF::ModBtnClick() {}
