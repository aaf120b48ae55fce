#include "hlavna/tkovraf.h"
