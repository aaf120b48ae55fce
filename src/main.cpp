// Program start.
#include "hlavna/window/application.h"

// Hands the command line to RunApplication and returns its result as the exit code.
int main(int argc, char** argv) { return RunApplication(argc, argv); }
