// The times a person gives a question about the history: ISO 8601 with or without an offset
// (without one it is the site's local time), "now", or a span back from now ("-2h", "-30m",
// "-1d12h"). Pure: the present moment and the zone's rules are handed in, so the command line
// and the browser read times the same way and tests fix both.
#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace site {

// The UTC milliseconds of a local time without its offset; false when the zone cannot place it.
using LocalToUtc = bool (*)(const os::LocalTime& local, long long* utcMs);

// Reads `text` into UTC milliseconds; false with `error` saying what is accepted. Accepted:
//   2026-03-07T16:00  2026-03-07 16:00:30  2026-03-07T16:00:30.250  2026-03-07 (midnight)
//   ... each optionally followed by Z, +08:00, +0800 or +08
//   now   -45s  -30m  -2h  -7d  -1d12h (units s, m, h, d, taken back from `nowMs`)
bool parseQueryTime(const std::string& text, std::int64_t nowMs, LocalToUtc localToUtc,
                    std::int64_t* utcMs, std::string* error);
// The same with this machine's zone.
bool parseQueryTime(const std::string& text, std::int64_t nowMs, std::int64_t* utcMs,
                    std::string* error);

// The UTC milliseconds of a local time by its own offset (no zone rules needed).
std::int64_t utcMsOf(const os::LocalTime& time);

// The present moment in UTC milliseconds, to the second (the clock's own resolution).
std::int64_t nowUtcMs();

}  // namespace site
