// The replaceable source in front of each platform's system clock.
#include "platform/clock.h"

namespace os {

LocalTime systemLocalTime();  // platform/<os>/clock.cpp

namespace {
LocalTimeSource source = nullptr;
}

LocalTime localTime() {
    return source ? source() : systemLocalTime();
}

void setLocalTimeSource(LocalTimeSource replacement) {
    source = replacement;
}

}  // namespace os
