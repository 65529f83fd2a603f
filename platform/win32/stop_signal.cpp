#include "platform/stop_signal.h"

#include <windows.h>

namespace os {
namespace {

std::atomic<bool>* flag = nullptr;

BOOL WINAPI requestStop(DWORD) {
    flag->store(true);
    // Closing the console gives the handler a few seconds before the process is ended:
    // enough for the program to notice the flag.
    Sleep(300);
    return TRUE;
}

}  // namespace

// A write to a closed pipe fails here without further ado: nothing to do for that.
void installStopHandlers(std::atomic<bool>* stopRequested) {
    flag = stopRequested;
    SetConsoleCtrlHandler(requestStop, TRUE);
}

}  // namespace os
