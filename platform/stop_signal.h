// The operator's and the system's requests that a console program stop (Ctrl-C and SIGTERM; on
// Windows also Ctrl-Break, closing the console, logging off and shutting down) become a flag
// the program polls, so every stop is a clean one.
#pragma once
#include <atomic>

namespace os {

// From now on each stop request sets `*stopRequested`, which must live as long as the process.
// A reader of standard output that goes away (a closed pipe) does not end the program either:
// its writes fail instead, and the program decides what that means.
void installStopHandlers(std::atomic<bool>* stopRequested);

}  // namespace os
