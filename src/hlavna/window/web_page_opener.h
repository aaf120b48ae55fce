// Opening a web page in the user's browser, saying so when that fails. The address may carry
// a login (a device's page opens logged in); it is shown, logged and warned about only
// without it.
#pragma once

#include <QUrl>
#include <functional>

class QStatusBar;

// What opens an address: the desktop's default browser unless another is set (tests set one
// that launches nothing). An empty function restores the browser.
using UrlOpener = std::function<bool(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

// Opens `url`; when it cannot be opened, the status bar and the event log say so and name
// the address without its login. Returns whether it was opened.
bool OpenWebPage(const QUrl& url, QStatusBar* status);
