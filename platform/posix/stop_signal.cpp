#include "platform/stop_signal.h"

#include <signal.h>

namespace os {
namespace {

std::atomic<bool>* flag = nullptr;

extern "C" void requestStop(int) {
    flag->store(true);
}

}  // namespace

void installStopHandlers(std::atomic<bool>* stopRequested) {
    flag = stopRequested;
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a closed pipe then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace os
