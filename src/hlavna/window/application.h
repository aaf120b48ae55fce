// The program's run: command line, desktop identity, title, window, message loop, and an end
// that does not wait on workers.
#pragma once

#include <functional>

class TKOVRAF;

// Runs the window until the message loop ends and returns the exit status. `started`, when
// given, is called with the window once it is shown (tests drive the program through it).
// Workers still running at the end get a moment to stop; if one does not, the process ends
// here without running static destructors, so that no worker outlives what it uses.
int RunApplication(int& argc, char** argv, const std::function<void(TKOVRAF&)>& started = {});
