/*
 * Gives the current UTC time in milliseconds from the system clock, and turns such a time into
 * local text through a fixed-size buffer.
 */
#include "site/http/zoned_time.h"

#include <chrono>

#include "platform/clock.h"
#include "site/tag_event.h"

namespace site {
namespace http {

std::int64_t utcNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string zonedTime(std::int64_t utcMs) {
    char text[ZONED_TIME_TEXT_SIZE];
    formatZonedTime(os::localTimeAt(utcMs), text);
    return text;
}

}  // namespace http
}  // namespace site
