/*
 * Collects trace texts in one process-wide list guarded by a mutex. clear() installs capture as
 * the trace sink, so a test calls it first and then reads the collected texts through texts() or
 * contains().
 */
#include "tests/support/trace_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "protocol/trace.h"

namespace {

std::mutex guard;
std::vector<std::string> captured;

void capture(const char* format, va_list args) {
    char text[512];
    // Formatting happens before the lock is taken. Texts longer than 511 characters are cut off by
    // vsnprintf.
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> hold(guard);
    captured.emplace_back(text);
}

}  // namespace

namespace traceCapture {

void clear() {
    setTraceSink(capture);
    std::lock_guard<std::mutex> hold(guard);
    captured.clear();
}

// Returns a copy, so the caller can use it while other threads keep tracing.
std::vector<std::string> texts() {
    std::lock_guard<std::mutex> hold(guard);
    return captured;
}

bool contains(const std::string& text) {
    std::lock_guard<std::mutex> hold(guard);
    return std::find(captured.begin(), captured.end(), text) != captured.end();
}

}  // namespace traceCapture
