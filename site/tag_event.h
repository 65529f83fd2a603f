// One line of tagwatch's output: a sighting or a change of one (tag id, station) of a reader, or
// a tag's arrival at, move between and leave from places, and its rendering as CSV or JSON.
// Formatting is pure so tests feed it events directly.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "tags/tag_table.h"

enum class EventKind {
    SIGHTING,
    NEW_TAG,
    OFFLINE,
    ONLINE,
    BATTERY_LOW,
    BATTERY_OK,
    ARRIVE,
    MOVE,
    LEAVE
};

constexpr std::int32_t DISTANCE_UNCALIBRATED = -1;

struct TagEvent {
    EventKind kind;
    os::LocalTime time;
    std::int32_t station;
    std::uint32_t tagId;
    std::uint8_t state;
    std::int32_t distance;  // centimetres or DISTANCE_OFFLINE
    std::int32_t rssi;      // strongest sample or RSSI_NONE
    // The site's calibrated estimate and its uncertainty in centimetres, where a profile covers
    // the place; DISTANCE_UNCALIBRATED elsewhere (distance stays the monitor's own).
    std::int32_t distanceCalibrated = DISTANCE_UNCALIBRATED;
    std::int32_t distanceError = DISTANCE_UNCALIBRATED;
    std::int32_t extraCount;
    std::uint8_t extra[TAG_EXTRA_MAX];
    // The reader's name; outlives every event (the site's reader list).
    const char* reader = "";
    // A move's old place.
    const char* fromReader = nullptr;
    std::int32_t fromStation = 0;
};

// The event of `kind` for a table row; its extra bytes are those the state byte counts.
TagEvent eventFromRow(EventKind kind, const os::LocalTime& time, const TagRowView& row);

constexpr int EVENT_LINE_MAX = 384;

// "2026-03-07T09:05:02": a local time as the lines and the tables show it.
constexpr int TIME_TEXT_SIZE = 32;
void formatTime(const os::LocalTime& t, char out[TIME_TEXT_SIZE]);
// "2026-03-07T09:05:02+08:00": the local time with its offset from UTC, as every output of the
// site's places shows it.
constexpr int ZONED_TIME_TEXT_SIZE = 40;
void formatZonedTime(const os::LocalTime& t, char out[ZONED_TIME_TEXT_SIZE]);

// The extra bytes the event carries as upper-case hex pairs without blanks.
constexpr int EXTRA_TEXT_SIZE = 2 * TAG_EXTRA_MAX + 1;
void formatExtra(const TagEvent& event, char out[EXTRA_TEXT_SIZE]);

// `calibration`: with a profile, every line ends with distance_calibrated_cm,
// distance_error_cm (empty or null where the profile does not cover the place) and calibrated
// (true when the line's calibrated distance comes from the profile). Without one the lines are
// as they always were, so consumers that count columns keep working.
const char* csvHeader(bool calibration = false);  // with its line end
// Writes one line with its line end into `out` (EVENT_LINE_MAX bytes); returns its length.
int formatCsv(const TagEvent& event, char* out, bool calibration = false);
int formatJson(const TagEvent& event, char* out, bool calibration = false);

const char* eventName(EventKind kind);

// Place events (--events places): their own columns, the time with its UTC offset.
const char* placeCsvHeader(bool calibration = false);
int formatPlaceCsv(const TagEvent& event, char* out, bool calibration = false);
int formatPlaceJson(const TagEvent& event, char* out, bool calibration = false);
