// SCAFFOLD: replaced by the page's real handlers.
#include "hlavna/tkovraf.h"

void TKOVRAF::ConnectHttpPage() {}
void TKOVRAF::httpstartBClick() {}
void TKOVRAF::HttpStopBClick() {}
void TKOVRAF::PostResponseEDExit() {}
void TKOVRAF::HttpMODblClick() {}
void TKOVRAF::LastdataMODblClick() {}
