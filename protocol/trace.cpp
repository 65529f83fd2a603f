#include "protocol/trace.h"

#include <atomic>

namespace {
// The receive thread traces while the user-interface thread (or a test) may set the sink.
std::atomic<TraceSink> sink{nullptr};
}  // namespace

void trace(const char* format, ...) {
    TraceSink current = sink.load(std::memory_order_acquire);
    if (!current) return;
    va_list args;
    va_start(args, format);
    current(format, args);
    va_end(args);
}

void setTraceSink(TraceSink replacement) {
    sink.store(replacement, std::memory_order_release);
}
