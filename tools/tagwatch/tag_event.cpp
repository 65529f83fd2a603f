/*
 * Turns TagEvents into text. eventFromRow copies a table row into an event. formatCsv and
 * formatJson build the shared fields once through fieldsOf and differ only in how an absent
 * distance or rssi is written (empty or null). Each returns the number of bytes in its buffer.
 */
#include "tools/tagwatch/tag_event.h"

#include <cstdio>
#include <cstring>

#include "protocol/tag_state.h"

namespace {

// With a four-digit year the result is 19 characters plus the NUL, well inside the 32 bytes.
void formatTime(const os::LocalTime& t, char out[32]) {
    std::snprintf(out, 32, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
}

// An absent value is an empty field in CSV and null in JSON.
void formatOptional(std::int32_t value, bool present, const char* absent, char out[16]) {
    if (present) {
        std::snprintf(out, 16, "%d", static_cast<int>(value));
    } else {
        std::snprintf(out, 16, "%s", absent);
    }
}

struct Fields {
    char time[32];
    char extra[EXTRA_TEXT_SIZE];
    char distance[16];
    char rssi[16];
};

// absent is written in place of an offline distance or a missing rssi.
Fields fieldsOf(const TagEvent& event, const char* absent) {
    Fields f;
    formatTime(event.time, f.time);
    formatExtra(event, f.extra);
    formatOptional(event.distance, event.distance != DISTANCE_OFFLINE, absent, f.distance);
    formatOptional(event.rssi, event.rssi != RSSI_NONE, absent, f.rssi);
    return f;
}

// snprintf returns the length it would have written. An error (negative) becomes 0, and a
// truncated line becomes EVENT_LINE_MAX - 1, the bytes actually in the buffer.
int clamp(int written) {
    return written < 0 ? 0 : written >= EVENT_LINE_MAX ? EVENT_LINE_MAX - 1 : written;
}

}  // namespace

void formatExtra(const TagEvent& event, char out[EXTRA_TEXT_SIZE]) {
    static const char digits[] = "0123456789ABCDEF";
    // The count is clamped to 0..TAG_EXTRA_MAX, so out needs 2*TAG_EXTRA_MAX+1 bytes. Three bytes
    // give six hex digits and a NUL.
    int n = event.extraCount < 0               ? 0
            : event.extraCount > TAG_EXTRA_MAX ? TAG_EXTRA_MAX
                                               : event.extraCount;
    for (int k = 0; k < n; ++k) {
        // Two upper-case hex digits per byte, high nibble first: 0x3F becomes "3F".
        out[2 * k] = digits[event.extra[k] >> 4];
        out[2 * k + 1] = digits[event.extra[k] & 0x0F];
    }
    // With no extra bytes the result is an empty string.
    out[2 * n] = '\0';
}

TagEvent eventFromRow(EventKind kind, const os::LocalTime& time, const TagRowView& row) {
    TagEvent event;
    event.kind = kind;
    event.time = time;
    event.station = row.station;
    event.tagId = row.tagId;
    event.state = row.state;
    event.distance = row.distance;
    event.rssi = row.strongestRssi;
    // How many extra bytes count is taken from the state byte; the whole extra array is copied
    // whatever that count is.
    event.extraCount = TagState::extraCount(row.state);
    std::memcpy(event.extra, row.extra, sizeof event.extra);
    return event;
}

const char* eventName(EventKind kind) {
    switch (kind) {
        case EventKind::SIGHTING:
            return "sighting";
        case EventKind::NEW_TAG:
            return "new";
        case EventKind::OFFLINE:
            return "offline";
        case EventKind::ONLINE:
            return "online";
        case EventKind::BATTERY_LOW:
            return "battery_low";
        case EventKind::BATTERY_OK:
            return "battery_ok";
    }
    // Reached only by a value outside the listed kinds, which gets an empty name.
    return "";
}

const char* csvHeader() {
    return "time,event,station,tag_id,state,low_battery,distance_cm,rssi,extra\n";
}

int formatCsv(const TagEvent& event, char* out) {
    // CSV leaves an absent value as an empty field.
    Fields f = fieldsOf(event, "");
    return clamp(
        std::snprintf(out, EVENT_LINE_MAX, "%s,%s,%d,%u,%u,%d,%s,%s,%s\n", f.time,
                      eventName(event.kind), static_cast<int>(event.station),
                      static_cast<unsigned>(event.tagId), static_cast<unsigned>(event.state),
                      TagState::isLowBattery(event.state) ? 1 : 0, f.distance, f.rssi, f.extra));
}

int formatJson(const TagEvent& event, char* out) {
    // JSON writes an absent value as a bare null; the other texts go inside quotes.
    Fields f = fieldsOf(event, "null");
    return clamp(std::snprintf(
        out, EVENT_LINE_MAX,
        "{\"time\":\"%s\",\"event\":\"%s\",\"station\":%d,\"tag_id\":%u,\"state\":%u,"
        "\"low_battery\":%s,\"distance_cm\":%s,\"rssi\":%s,\"extra\":\"%s\"}\n",
        f.time, eventName(event.kind), static_cast<int>(event.station),
        static_cast<unsigned>(event.tagId), static_cast<unsigned>(event.state),
        TagState::isLowBattery(event.state) ? "true" : "false", f.distance, f.rssi, f.extra));
}
