/*
 * Turns tag events into one-line CSV or JSON records in two layouts. The general layout carries
 * state and the extra bytes in hex; the place layout carries arrive, move and leave with a
 * zone-offset time and the place moved from. Each formatter first fills a struct of small text
 * fields, writing absent values as "" in CSV or null in JSON, then writes the whole line into a
 * buffer of EVENT_LINE_MAX. It returns the stored length. When calibration is asked for,
 * withCalibration rewrites the line's end to append three more fields. The header functions list
 * the same columns in the same order.
 */
#include "site/tag_event.h"

#include <cstdio>
#include <cstring>

#include "protocol/tag_state.h"

// Local time with no zone: a four-digit year, then two-digit fields joined by '-', 'T' and ':'.
void formatTime(const os::LocalTime& t, char out[TIME_TEXT_SIZE]) {
    std::snprintf(out, TIME_TEXT_SIZE, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
}

namespace {

// An absent value is an empty field in CSV and null in JSON.
void formatOptional(std::int32_t value, bool present, const char* absent, char out[16]) {
    // 16 bytes hold any 32-bit int: 11 characters and the NUL.
    if (present) {
        std::snprintf(out, 16, "%d", static_cast<int>(value));
    } else {
        std::snprintf(out, 16, "%s", absent);
    }
}

// Text for the fields that need formatting, built once so the line's own snprintf only pastes
// strings.
struct Fields {
    char time[TIME_TEXT_SIZE];
    char extra[EXTRA_TEXT_SIZE];
    char distance[16];
    char rssi[16];
};

Fields fieldsOf(const TagEvent& event, const char* absent) {
    Fields f;
    formatTime(event.time, f.time);
    formatExtra(event, f.extra);
    // DISTANCE_OFFLINE and RSSI_NONE are the values that mean "none".
    formatOptional(event.distance, event.distance != DISTANCE_OFFLINE, absent, f.distance);
    formatOptional(event.rssi, event.rssi != RSSI_NONE, absent, f.rssi);
    return f;
}

// snprintf returns the length it would have written, so a cut line reports more than was stored.
// This maps that to the stored length. With EVENT_LINE_MAX 256, a return of 300 becomes 255; a
// negative error becomes 0.
int clamp(int written) {
    return written < 0 ? 0 : written >= EVENT_LINE_MAX ? EVENT_LINE_MAX - 1 : written;
}

// The calibrated fields put in before the line's end ("\n", or "}\n" in JSON).
int withCalibration(const TagEvent& event, char* out, int length, bool json) {
    // Steps back over the line ending so the new fields overwrite it. A CSV line of length 40 has
    // its "\n" at index 39, so writing starts there and ends with a fresh "\n".
    int end = length - (json ? 2 : 1);
    // A line shorter than its own ending is left as it is.
    if (end < 0) return length;
    // The error is shown only under the same flag as the calibrated distance; both are absent
    // together.
    bool calibrated = event.distanceCalibrated != DISTANCE_UNCALIBRATED;
    const char* absent = json ? "null" : "";
    char distance[16], error[16];
    formatOptional(event.distanceCalibrated, calibrated, absent, distance);
    formatOptional(event.distanceError, calibrated, absent, error);
    int written = json ? std::snprintf(out + end, static_cast<std::size_t>(EVENT_LINE_MAX - end),
                                       ",\"distance_calibrated_cm\":%s,\"distance_error_cm\":%s,"
                                       "\"calibrated\":%s}\n",
                                       distance, error, calibrated ? "true" : "false")
                       : std::snprintf(out + end, static_cast<std::size_t>(EVENT_LINE_MAX - end),
                                       ",%s,%s,%d\n", distance, error, calibrated ? 1 : 0);
    // Clamped again because the appended part may itself have been cut at EVENT_LINE_MAX.
    return clamp(end + (written < 0 ? 0 : written));
}

}  // namespace

// Two upper-case hex digits per byte, with the count kept within 0..TAG_EXTRA_MAX. The bytes 0x0A
// and 0xF3 give "0AF3". The output needs room for 2n+1 characters.
void formatExtra(const TagEvent& event, char out[EXTRA_TEXT_SIZE]) {
    static const char digits[] = "0123456789ABCDEF";
    int n = event.extraCount < 0               ? 0
            : event.extraCount > TAG_EXTRA_MAX ? TAG_EXTRA_MAX
                                               : event.extraCount;
    for (int k = 0; k < n; ++k) {
        out[2 * k] = digits[event.extra[k] >> 4];
        out[2 * k + 1] = digits[event.extra[k] & 0x0F];
    }
    out[2 * n] = '\0';
}

// Only these fields are set from the row; reader and the from-place keep TagEvent's defaults. rssi
// takes the row's strongest reading.
TagEvent eventFromRow(EventKind kind, const os::LocalTime& time, const TagRowView& row) {
    TagEvent event;
    event.kind = kind;
    event.time = time;
    event.station = row.station;
    event.tagId = row.tagId;
    event.state = row.state;
    event.distance = row.distance;
    event.rssi = row.strongestRssi;
    // All extra bytes are copied, but the state decides how many count, and formatExtra prints
    // only those.
    event.extraCount = TagState::extraCount(row.state);
    std::memcpy(event.extra, row.extra, sizeof event.extra);
    return event;
}

// A value outside the listed kinds gives an empty name.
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
        case EventKind::ARRIVE:
            return "arrive";
        case EventKind::MOVE:
            return "move";
        case EventKind::LEAVE:
            return "leave";
    }
    return "";
}

// The calibrated header adds the three columns that withCalibration appends.
const char* csvHeader(bool calibration) {
    return calibration ? "time,event,station,tag_id,state,low_battery,distance_cm,rssi,extra,"
                         "reader,distance_calibrated_cm,distance_error_cm,calibrated\n"
                       : "time,event,station,tag_id,state,low_battery,distance_cm,rssi,extra,"
                         "reader\n";
}

int formatCsv(const TagEvent& event, char* out, bool calibration) {
    Fields f = fieldsOf(event, "");
    // Fields are not quoted. An absent distance or rssi leaves an empty field between commas.
    int length = clamp(std::snprintf(
        out, EVENT_LINE_MAX, "%s,%s,%d,%u,%u,%d,%s,%s,%s,%s\n", f.time, eventName(event.kind),
        static_cast<int>(event.station), static_cast<unsigned>(event.tagId),
        static_cast<unsigned>(event.state), TagState::isLowBattery(event.state) ? 1 : 0, f.distance,
        f.rssi, f.extra, event.reader));
    return calibration ? withCalibration(event, out, length, false) : length;
}

int formatJson(const TagEvent& event, char* out, bool calibration) {
    Fields f = fieldsOf(event, "null");
    int length = clamp(std::snprintf(
        out, EVENT_LINE_MAX,
        "{\"time\":\"%s\",\"event\":\"%s\",\"station\":%d,\"tag_id\":%u,\"state\":%u,"
        "\"low_battery\":%s,\"distance_cm\":%s,\"rssi\":%s,\"extra\":\"%s\",\"reader\":\"%s\"}\n",
        f.time, eventName(event.kind), static_cast<int>(event.station),
        static_cast<unsigned>(event.tagId), static_cast<unsigned>(event.state),
        TagState::isLowBattery(event.state) ? "true" : "false", f.distance, f.rssi, f.extra,
        event.reader));
    return calibration ? withCalibration(event, out, length, true) : length;
}

// Appends the offset as ±HH:MM. An offset of -330 gives '-', then 330 gives hours 5 and minutes
// 30, so "-05:30". The %100 keeps the hours to two digits.
void formatZonedTime(const os::LocalTime& t, char out[ZONED_TIME_TEXT_SIZE]) {
    int offset = t.utcOffsetMinutes;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char local[TIME_TEXT_SIZE];
    formatTime(t, local);
    std::snprintf(out, ZONED_TIME_TEXT_SIZE, "%s%c%02d:%02d", local, sign, offset / 60 % 100,
                  offset % 60);
}

namespace {

// fromReader holds a name of up to 32 characters, plus quotes in JSON and the NUL.
struct PlaceFields {
    char time[ZONED_TIME_TEXT_SIZE];
    char fromReader[40];
    char fromStation[16];
    char distance[16];
    char rssi[16];
};

// Reader names are letters, digits, '-' and '_' (or a dotted address): they need no quoting in
// either format.
PlaceFields placeFieldsOf(const TagEvent& event, bool json) {
    PlaceFields f;
    const char* absent = json ? "null" : "";
    formatZonedTime(event.time, f.time);
    // The from-place is filled only for a move that names a reader; otherwise both from fields are
    // absent, even if fromStation holds a value.
    bool moved = event.kind == EventKind::MOVE && event.fromReader;
    if (!moved)
        std::snprintf(f.fromReader, sizeof f.fromReader, "%s", absent);
    else
        std::snprintf(f.fromReader, sizeof f.fromReader, json ? "\"%.32s\"" : "%.32s",
                      event.fromReader);
    formatOptional(event.fromStation, moved, absent, f.fromStation);
    formatOptional(event.distance, event.distance != DISTANCE_OFFLINE, absent, f.distance);
    formatOptional(event.rssi, event.rssi != RSSI_NONE, absent, f.rssi);
    return f;
}

}  // namespace

const char* placeCsvHeader(bool calibration) {
    return calibration ? "time,event,tag_id,reader,station,from_reader,from_station,rssi,"
                         "distance_cm,low_battery,distance_calibrated_cm,distance_error_cm,"
                         "calibrated\n"
                       : "time,event,tag_id,reader,station,from_reader,from_station,rssi,"
                         "distance_cm,low_battery\n";
}

int formatPlaceCsv(const TagEvent& event, char* out, bool calibration) {
    PlaceFields f = placeFieldsOf(event, false);
    int length =
        clamp(std::snprintf(out, EVENT_LINE_MAX, "%s,%s,%u,%.32s,%d,%s,%s,%s,%s,%d\n", f.time,
                            eventName(event.kind), static_cast<unsigned>(event.tagId), event.reader,
                            static_cast<int>(event.station), f.fromReader, f.fromStation, f.rssi,
                            f.distance, TagState::isLowBattery(event.state) ? 1 : 0));
    return calibration ? withCalibration(event, out, length, false) : length;
}

int formatPlaceJson(const TagEvent& event, char* out, bool calibration) {
    PlaceFields f = placeFieldsOf(event, true);
    // The reader names go inside quotes without escaping, which relies on the naming rule stated
    // above placeFieldsOf.
    int length = clamp(std::snprintf(
        out, EVENT_LINE_MAX,
        "{\"time\":\"%s\",\"event\":\"%s\",\"tag_id\":%u,\"reader\":\"%.32s\",\"station\":%d,"
        "\"from_reader\":%s,\"from_station\":%s,\"rssi\":%s,\"distance_cm\":%s,"
        "\"low_battery\":%s}\n",
        f.time, eventName(event.kind), static_cast<unsigned>(event.tagId), event.reader,
        static_cast<int>(event.station), f.fromReader, f.fromStation, f.rssi, f.distance,
        TagState::isLowBattery(event.state) ? "true" : "false"));
    return calibration ? withCalibration(event, out, length, true) : length;
}
