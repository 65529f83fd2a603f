// Flood mode for benchmarks: a fixed number of tag reports as fast as the socket takes them,
// then a summary line.
#pragma once
#include <atomic>
#include <string>

#include "tools/readersim/log.h"
#include "tools/readersim/readersim_options.h"

struct FloodResult {
    int exitCode;  // 0 all sent, 1 cut short, 2 could not start
    long long reports;
    long long malformed;
    long long bytes;
    double seconds;
};

// Floods options.floodTo, or without it the first client whose login is accepted.
FloodResult runFlood(const SimOptions& options, Log& log, const std::atomic<bool>& stop,
                     std::string& error);
