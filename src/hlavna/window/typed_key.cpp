/*
 * Tells an edit field's key handling which presses type a refused character, and which are Enter.
 */
#include "hlavna/window/typed_key.h"

#include <QKeyEvent>

bool RejectsTypedCharacter(const QKeyEvent* key, bool (*accepts)(char)) {
  if ((key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0) return false;
  switch (key->key()) {
    // Tab and Delete carry a one-character text of their own, which would otherwise go to
    // `accepts`.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
      return false;
    default:
      break;
  }
  const QString text = key->text();
  if (text.size() != 1) return false;
  const char16_t c = text.at(0).unicode();
  // Tested before the cast, which could turn a character above 0x7F into a different one.
  return c > 0x7F || !accepts(static_cast<char>(c));
}

bool IsEnterKey(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}
