/*
 * Opens a web address through the opener that was set, or else in the desktop's browser, and
 * reports a failure in the status bar and the log without the login. While the browser is being
 * started, a message handler for the whole process rewrites what passes through it. Its
 * replacements and the handler it displaced sit behind one mutex, since messages can come from any
 * thread.
 */
#include "hlavna/window/web_page_opener.h"

#include <QDesktopServices>
#include <QMutex>
#include <QStatusBar>

#include "hlavna/logs/display_text.h"
#include "komumikacna/workers/ui_channel.h"

namespace {

UrlOpener& Opener() {
  static UrlOpener opener;
  return opener;
}

// The desktop's warnings about a browser it cannot start quote the whole address; while it
// is being opened, the login is taken out of every message before it is written anywhere.
struct LoginInMessages {
  QMutex lock;
  QList<std::pair<QString, QString>> replacements;  // with login -> without
  QtMessageHandler previous = nullptr;
};

LoginInMessages& Messages() {
  static LoginInMessages messages;
  return messages;
}

// The lock ends before the earlier handler is called: the mutex is not recursive, so a message
// logged from there would otherwise block on it.
void WithoutLogin(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QString plain = message;
  QtMessageHandler previous = nullptr;
  {
    const QMutexLocker locked(&Messages().lock);
    for (const auto& [with_login, without] : Messages().replacements)
      plain.replace(with_login, without);
    previous = Messages().previous;
  }
  previous(type, context, plain);
}

bool OpenInBrowser(const QUrl& url) {
  const QUrl plain = url.adjusted(QUrl::RemoveUserInfo);
  {
    const QMutexLocker locked(&Messages().lock);
    // A message may quote the address in readable or in percent-encoded form, so both are
    // replaced. Without a login each pair is equal and changes nothing.
    Messages().replacements = {
        {url.toString(), plain.toString()},
        {QString::fromLatin1(url.toEncoded()), QString::fromLatin1(plain.toEncoded())}};
    // Installed under the lock, so a message arriving at once on another thread waits until
    // `previous` is stored.
    Messages().previous = qInstallMessageHandler(WithoutLogin);
  }
  const bool opened = QDesktopServices::openUrl(url);
  const QMutexLocker locked(&Messages().lock);
  qInstallMessageHandler(Messages().previous);
  Messages().replacements.clear();
  return opened;
}

}  // namespace

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

bool OpenWebPage(const QUrl& url, QStatusBar* status) {
  const bool opened = Opener() ? Opener()(url) : OpenInBrowser(url);
  if (!opened) {
    const QString text = "Could not open WEB page: " + url.toString(QUrl::RemoveUserInfo);
    status->showMessage(text);
    komumikacna::PostUiText(DisplayToBytes(text), komumikacna::NotifyCode::LogStamped);
  }
  return opened;
}
