/*
 * Makes the POSIX probes: stop requests are signals the process raises at itself, and system text
 * is UTF-8 passed through unchanged.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "tests/platform/probe.h"

namespace probe {

std::vector<StopRequest> stopRequests() {
    return {{"SIGINT (Ctrl-C)", [] { return raise(SIGINT) == 0; }},
            {"SIGTERM", [] { return raise(SIGTERM) == 0; }}};
}

bool writeToClosedPipeFails() {
    int ends[2];
    if (pipe(ends) != 0) return false;
    close(ends[0]);
    ssize_t written = write(ends[1], "x", 1);
    // errno is saved before close, which may overwrite it.
    int error = errno;
    close(ends[1]);
    return written < 0 && error == EPIPE;
}

// The system's text is UTF-8.
bool systemText(const std::string& utf8, std::string* text) {
    *text = utf8;
    return true;
}

}  // namespace probe
