// SCAFFOLD: replaced by the page's real handlers.
#include "hlavna/tkovraf.h"

void TKOVRAF::ConnectTrapPage() {}
void TKOVRAF::trapstartClick() {}
void TKOVRAF::trapstopClick() {}
