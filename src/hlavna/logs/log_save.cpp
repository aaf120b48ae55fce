/*
 * Gets a file name, streams the lines into it piece by piece and reports failures as text.
 * SaveLinesAs takes the name from the chooser or the dialog and passes it to WriteLines, whose
 * empty result means success.
 */
#include "hlavna/logs/log_save.h"

#include <QFileDialog>
#include <QSaveFile>

#include "hlavna/logs/display_text.h"
#include "komumikacna/workers/ui_channel.h"

namespace {

SaveNameChooser& Chooser() {
  static SaveNameChooser chooser;
  return chooser;
}

}  // namespace

void SetSaveNameChooser(SaveNameChooser chooser) { Chooser() = std::move(chooser); }

QString WriteLines(const text::LineSource& lines, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  // A short write counts as failure too: the callback returns true only when the whole piece was
  // taken.
  const bool written = lines.WriteBytes([&file](std::string_view piece) {
    return file.write(piece.data(), static_cast<qint64>(piece.size())) ==
           static_cast<qint64>(piece.size());
  });
  if (!written) {
    // Read before cancelWriting, which sets an error of its own over the real reason.
    const QString why = file.errorString();
    file.cancelWriting();
    return why;
  }
  if (!file.commit()) return file.errorString();
  return {};
}

void SaveLinesAs(QWidget* parent, const text::LineSource& lines) {
  const QString path =
      Chooser() ? Chooser()(parent) : QFileDialog::getSaveFileName(parent, QObject::tr("Save As"));
  if (path.isEmpty()) return;
  const QString why = WriteLines(lines, path);
  if (why.isEmpty()) return;
  const std::string failure = "Could not save " + DisplayToBytes(path) + ": " + DisplayToBytes(why);
  komumikacna::PostUiText(failure, komumikacna::NotifyCode::StatusText);
  komumikacna::PostUiText(failure, komumikacna::NotifyCode::LogStamped);
}
