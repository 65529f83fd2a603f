#include <signal.h>

#include "tools/readersim/stop_signal.h"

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
    // A reader of our output that goes away (a closed pipe) must not end the simulator.
    signal(SIGPIPE, SIG_IGN);
}
