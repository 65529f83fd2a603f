/*
 * Defines the trace function for the tests. It formats each call into 512 bytes, cutting longer
 * text, and appends the result to one shared list. clear, texts and contains reset or read that
 * same list under the same mutex, so traces from any thread can be checked.
 */
#include "tests/unit/trace_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "protocol/trace.h"

namespace {
std::mutex guard;
std::vector<std::string> captured;
}  // namespace

void trace(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(guard);
    captured.emplace_back(text);
}

namespace traceCapture {

void clear() {
    std::lock_guard<std::mutex> hold(guard);
    captured.clear();
}

std::vector<std::string> texts() {
    std::lock_guard<std::mutex> hold(guard);
    // The list is returned as a copy taken under the lock.
    return captured;
}

bool contains(const std::string& text) {
    std::lock_guard<std::mutex> hold(guard);
    return std::find(captured.begin(), captured.end(), text) != captured.end();
}

}  // namespace traceCapture
