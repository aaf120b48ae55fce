// SCAFFOLD: replaced by the page's real handlers.
#include "hlavna/tkovraf.h"

void TKOVRAF::ConnectSnmpPage() {}
void TKOVRAF::snmpGetBClick() {}
void TKOVRAF::snmpSetBClick() {}
