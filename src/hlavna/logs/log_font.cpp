/*
 * Builds a new font per call, hinting at monospace for substitutes.
 */
#include "hlavna/logs/log_font.h"

QFont LogFont() {
  QFont font(QStringLiteral("Lucida Console"), 8);
  font.setStyleHint(QFont::Monospace);
  return font;
}
