#include <windows.h>

#include "tools/readersim/stop_signal.h"

namespace {

std::atomic<bool>* flag = nullptr;

BOOL WINAPI requestStop(DWORD) {
    flag->store(true);
    // Closing the console gives the handler a few seconds before the process is ended:
    // enough for the engines to notice the flag.
    Sleep(300);
    return TRUE;
}

}  // namespace

void installStopHandlers(std::atomic<bool>* stopRequested) {
    flag = stopRequested;
    SetConsoleCtrlHandler(requestStop, TRUE);
}
