/*
 * Turns the time text a person types into UTC milliseconds. A hand-written Cursor walks the text
 * character by character, and parseQueryTime picks one of three readings: the exact word "now", a
 * span back after a leading '-', or an ISO date with optional time and offset. A time with an
 * offset is converted arithmetically through utcMsOf. One without an offset goes through the
 * LocalToUtc callback handed in, so the zone rules stay outside this code. Every reader must
 * consume the whole text, or the parse fails.
 */
#include "site/query_time.h"

#include <cctype>

namespace site {

namespace {

constexpr std::int64_t MINUTE_MS = 60 * 1000;
constexpr std::int64_t DAY_MS = 24 * 60 * MINUTE_MS;
// A span back from now of more than a century is a typing slip, not a question.
constexpr std::int64_t SPAN_MAX_MS = 100LL * 366 * DAY_MS;
// Offsets beyond ±18 hours are refused, whatever their minutes.
constexpr int OFFSET_MAX_MINUTES = 18 * 60;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysOfDate(int y, int m, int d) {
    // The year is shifted to start in March, so a leap day falls last. For example, 1970-01-01
    // gives y 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4·146097 + 135080 −
    // 719468 = 0.
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2000 is leap and 1900 is not, so February 1900 rejects day 29.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// A reader of exactly the characters of one text; every take fails past its end.
class Cursor {
  public:
    explicit Cursor(const std::string& text) : text_(text) {}
    bool atEnd() const { return at_ == text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    bool take(char c) {
        // peek yields '\0' at the end, so the end check keeps take('\0') from succeeding there.
        if (peek() != c || atEnd()) return false;
        ++at_;
        return true;
    }
    // Exactly `count` decimal digits.
    bool digits(int count, int* value) {
        int result = 0;
        for (int k = 0; k < count; ++k) {
            if (atEnd() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) return false;
            result = result * 10 + (text_[at_++] - '0');
        }
        *value = result;
        return true;
    }
    // One to nine decimal digits.
    bool number(std::int64_t* value) {
        std::size_t start = at_;
        std::int64_t result = 0;
        // Reading stops after nine digits to keep the value small.
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(text_[at_])) && at_ - start < 9)
            result = result * 10 + (text_[at_++] - '0');
        *value = result;
        // Fails when no digit was read, or when a tenth digit follows, so a longer number is
        // refused rather than split in two.
        return at_ > start && !(std::isdigit(static_cast<unsigned char>(peek())) && !atEnd());
    }

  private:
    const std::string& text_;
    std::size_t at_ = 0;
};

// Each number must be followed by one unit letter, and the parts are summed until the text ends.
// For example, "1d12h" gives 86400000 + 43200000 = 129600000 ms before nowMs.
bool spanBack(Cursor& in, std::int64_t nowMs, std::int64_t* utcMs) {
    std::int64_t total = 0;
    do {
        std::int64_t count = 0;
        if (!in.number(&count)) return false;
        std::int64_t unit = 0;
        switch (in.peek()) {
            case 's':
                unit = 1000;
                break;
            case 'm':
                unit = MINUTE_MS;
                break;
            case 'h':
                unit = 60 * MINUTE_MS;
                break;
            case 'd':
                unit = DAY_MS;
                break;
            default:
                return false;
        }
        // Consumes the unit letter just matched.
        in.take(in.peek());
        // Checked on each part, so a long run of parts fails as soon as the sum passes a century.
        total += count * unit;  // at most 9 digits of days: no overflow
        if (total > SPAN_MAX_MS) return false;
    } while (!in.atEnd());
    *utcMs = nowMs - total;
    return true;
}

// Z, +08:00, +0800 or +08; `*given` false when there is none.
bool offset(Cursor& in, bool* given, int* minutes) {
    *given = false;
    // Nothing left after the date or time means no offset, which is not an error.
    if (in.atEnd()) return true;
    *given = true;
    if (in.take('Z') || in.take('z')) {
        *minutes = 0;
        return in.atEnd();
    }
    // A sign is required before the hours; zero marks its absence.
    int sign = in.take('+') ? 1 : (in.take('-') ? -1 : 0);
    int hours = 0;
    int mins = 0;
    if (sign == 0 || !in.digits(2, &hours)) return false;
    // The colon is optional, so "+08:00" and "+0800" read alike; "+08:" with nothing after fails
    // on the digits.
    if (!in.atEnd()) {
        in.take(':');
        if (!in.digits(2, &mins)) return false;
    }
    if (!in.atEnd() || mins > 59) return false;
    *minutes = sign * (hours * 60 + mins);
    return *minutes <= OFFSET_MAX_MINUTES && *minutes >= -OFFSET_MAX_MINUTES;
}

bool isoTime(Cursor& in, LocalToUtc localToUtc, std::int64_t* utcMs) {
    os::LocalTime t{};
    // The date part is required in the fixed form YYYY-MM-DD.
    if (!in.digits(4, &t.year) || !in.take('-') || !in.digits(2, &t.month) || !in.take('-') ||
        !in.digits(2, &t.day))
        return false;
    // Dates before 1970 and impossible days such as 2023-02-29 are refused.
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > daysInMonth(t.year, t.month))
        return false;
    int millis = 0;
    // The time part is optional; without it, the zero-initialised fields give midnight.
    if (in.take('T') || in.take('t') || in.take(' ')) {
        if (!in.digits(2, &t.hour) || !in.take(':') || !in.digits(2, &t.minute)) return false;
        if (in.take(':')) {
            if (!in.digits(2, &t.second)) return false;
            // Each digit adds at a tenth of the previous place; after the third, place is 0, so
            // ".250" gives 250 and ".2509" still 250 (truncated, not rounded).
            if (in.take('.') || in.take(',')) {
                int place = 100;
                int digit = 0;
                bool any = false;
                while (std::isdigit(static_cast<unsigned char>(in.peek())) &&
                       in.digits(1, &digit)) {
                    millis += digit * place;
                    place /= 10;
                    any = true;
                }
                if (!any) return false;
            }
        }
        // Second 60 is refused, so leap seconds cannot be given.
        if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    }
    bool zoned = false;
    int offsetMinutes = 0;
    if (!offset(in, &zoned, &offsetMinutes)) return false;
    // An explicit offset bypasses the zone callback entirely.
    if (zoned) {
        t.utcOffsetMinutes = offsetMinutes;
        *utcMs = utcMsOf(t) + millis;
        return true;
    }
    long long local = 0;
    // Without a callback, or when the zone cannot place the local time, the parse fails.
    if (!localToUtc || !localToUtc(t, &local)) return false;
    *utcMs = local + millis;
    return true;
}

}  // namespace

bool parseQueryTime(const std::string& text, std::int64_t nowMs, LocalToUtc localToUtc,
                    std::int64_t* utcMs, std::string* error) {
    Cursor in(text);
    std::int64_t result = 0;
    bool good = false;
    // Only the exact lowercase word is accepted, and it takes nowMs as is.
    if (text == "now") {
        result = nowMs;
        good = true;
    } else if (in.take('-')) {
        good = spanBack(in, nowMs, &result);
    } else {
        good = isoTime(in, localToUtc, &result);
    }
    if (!good) {
        // The text goes into the message as given, cut short; the caller quotes nothing else.
        std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
        *error = "bad time '" + shown +
                 "' (ISO 8601 such as 2026-03-07T16:00 or 2026-03-07T16:00+08:00, now, or "
                 "a span back such as -2h or -30m)";
        return false;
    }
    *utcMs = result;
    return true;
}

bool parseQueryTime(const std::string& text, std::int64_t nowMs, std::int64_t* utcMs,
                    std::string* error) {
    // Uses the platform's own local-to-UTC conversion as the zone rules.
    return parseQueryTime(text, nowMs, &os::utcMsOfLocal, utcMs, error);
}

std::int64_t utcMsOf(const os::LocalTime& time) {
    // The offset is subtracted: 16:00 at +08:00 is 16·60 − 480 = 480 minutes, that is 08:00 UTC on
    // that day.
    std::int64_t minutes = daysOfDate(time.year, time.month, time.day) * 1440 + time.hour * 60 +
                           time.minute - time.utcOffsetMinutes;
    return minutes * MINUTE_MS + time.second * 1000;
}

std::int64_t nowUtcMs() {
    // The result is exact only as far as the platform's localTime fills in its utcOffsetMinutes;
    // milliseconds are not carried.
    return utcMsOf(os::localTime());
}

}  // namespace site
