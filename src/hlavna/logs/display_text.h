// Received bytes as the window shows them, and typed texts as the bytes sent.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "text/line_store.h"

// One line as shown, by the line store's rule (UTF-8 when valid, else Latin-1).
QString DecodeLine(const text::Line& line);
// Bytes as shown: line by line by the same rule, the lines joined by '\n'.
QString BytesToDisplay(std::string_view bytes);
// A text typed by the user as the bytes to send (UTF-8).
std::string DisplayToBytes(const QString& text);

// The user's decimal separator for numbers the core formats ("." when it is not one ASCII
// character).
char DecimalSeparator();
