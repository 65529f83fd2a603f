// Turns the operator's and the system's stop requests (Ctrl-C, SIGTERM, Ctrl-Break, closing
// the console) into a flag the engines poll, so every stop is a clean one.
#pragma once
#include <atomic>

void installStopHandlers(std::atomic<bool>* stopRequested);
