/*
 * Log::line formats at most 1023 characters, then takes the mutex. With a stream it writes the
 * text and a newline and flushes at once; without one it appends the text to kept_. lines and
 * contains read kept_ under the same mutex, so with a stream they find nothing.
 */
#include "tools/readersim/log.h"

#include <cstdarg>

void Log::line(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> hold(mutex_);
    if (out_) {
        std::fputs(text, out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    } else {
        kept_.emplace_back(text);
    }
}

std::vector<std::string> Log::lines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return kept_;
}

bool Log::contains(const std::string& fragment) const {
    std::lock_guard<std::mutex> hold(mutex_);
    // Matches any kept line that contains fragment anywhere.
    for (const std::string& text : kept_)
        if (text.find(fragment) != std::string::npos) return true;
    return false;
}
