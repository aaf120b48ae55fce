// The logs' font.
#pragma once

#include <QFont>

// "Lucida Console" 8, or the system's monospace font where it is missing.
QFont LogFont();
