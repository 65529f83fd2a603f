/*
 * Checks the event line formatters against exact expected text. Events are built either from a tag
 * row through eventFromRow or field by field through placeEvent. Each is written into a buffer of
 * EVENT_LINE_MAX bytes, and the length the formatter returns is used to read the line back. The
 * sighting formatters and the place formatters are each compared with whole CSV and JSON lines,
 * and their headers with fixed strings. With the calibration flag set, the three calibration
 * fields must close every line, and each CSV line must hold exactly as many commas as its header.
 */
#include "site/tag_event.h"

#include <gtest/gtest.h>

namespace {

// One fixed time shared by every case, so the time column is known in advance; place events change
// only its UTC offset.
const os::LocalTime TIME{2026, 3, 7, 9, 5, 2};

// Station 33 and the largest 32-bit tag id check that both print in full. All TAG_EXTRA_MAX extra
// bytes are filled, and the state alone decides how many reach the line, as the three-byte and
// seven-byte cases below show.
TagRowView row(std::uint8_t state, std::int32_t distance, std::int32_t rssi) {
    TagRowView view{};
    view.station = 33;
    view.tagId = 4294967295u;
    view.state = state;
    const std::uint8_t extra[TAG_EXTRA_MAX] = {0x0A, 0xFF, 0x00, 0x10, 0x20, 0x30, 0x40};
    for (int k = 0; k < TAG_EXTRA_MAX; ++k) view.extra[k] = extra[k];
    view.distance = distance;
    view.strongestRssi = rssi;
    return view;
}

// Takes the event by value and returns the copy with the reader set. Only the pointer is stored,
// so the string literals passed here must outlive the event.
TagEvent named(TagEvent event, const char* reader) {
    event.reader = reader;
    return event;
}

TEST(TagEventLine, CsvAndJsonCarryEveryField) {
    struct Case {
        TagEvent event;
        const char* csv;
        const char* json;
    };
    // The third case has no reader, which leaves the last CSV field empty, and its JSON is null,
    // so only its CSV is checked.
    const Case cases[] = {
        // Three extra bytes by the state (0x61: n = 3, low battery); the rest are not shown.
        {named(eventFromRow(EventKind::SIGHTING, TIME, row(0x61, 398, -45)), "north"),
         "2026-03-07T09:05:02,sighting,33,4294967295,97,1,398,-45,0AFF00,north\n",
         "{\"time\":\"2026-03-07T09:05:02\",\"event\":\"sighting\",\"station\":33,"
         "\"tag_id\":4294967295,\"state\":97,\"low_battery\":true,\"distance_cm\":398,"
         "\"rssi\":-45,\"extra\":\"0AFF00\",\"reader\":\"north\"}\n"},
        // Offline: no distance, no signal.
        {named(eventFromRow(EventKind::OFFLINE, TIME, row(0x00, DISTANCE_OFFLINE, RSSI_NONE)),
               "127.0.0.1"),
         "2026-03-07T09:05:02,offline,33,4294967295,0,0,,,,127.0.0.1\n",
         "{\"time\":\"2026-03-07T09:05:02\",\"event\":\"offline\",\"station\":33,"
         "\"tag_id\":4294967295,\"state\":0,\"low_battery\":false,\"distance_cm\":null,"
         "\"rssi\":null,\"extra\":\"\",\"reader\":\"127.0.0.1\"}\n"},
        {eventFromRow(EventKind::BATTERY_OK, TIME, row(0xE0, 0, -8)),
         "2026-03-07T09:05:02,battery_ok,33,4294967295,224,0,0,-8,0AFF0010203040,\n", nullptr},
    };
    for (const Case& c : cases) {
        // One buffer serves both formats; each call overwrites it, and the string is cut at the
        // returned length, not at a terminator.
        char line[EVENT_LINE_MAX];
        EXPECT_EQ(std::string(line, static_cast<std::size_t>(formatCsv(c.event, line))), c.csv);
        if (c.json) {
            EXPECT_EQ(std::string(line, static_cast<std::size_t>(formatJson(c.event, line))),
                      c.json);
        }
    }
}

// Builds a place event directly, with no tag row. Passing RSSI_NONE also sets the distance to
// DISTANCE_OFFLINE, so both fields print empty in CSV and null in JSON, as in the leave case; any
// other RSSI gives a distance of 630.
TagEvent placeEvent(EventKind kind, int offsetMinutes, const char* reader, int station, int rssi,
                    bool low) {
    TagEvent event{};
    event.kind = kind;
    event.time = TIME;
    // The offset is printed as signed hours and minutes: 480 gives +08:00, -210 gives -03:30, and
    // 0 gives +00:00.
    event.time.utcOffsetMinutes = offsetMinutes;
    event.tagId = 10077;
    event.reader = reader;
    event.station = station;
    event.rssi = rssi;
    event.distance = rssi == RSSI_NONE ? DISTANCE_OFFLINE : 630;
    // low sets STATE_LOW_BATTERY, which becomes the 1 or true in the last column.
    event.state = low ? STATE_LOW_BATTERY : 0;
    return event;
}

// Place lines: the time carries its offset (east, west, half hours), a move names both places,
// a leave has no signal.
TEST(TagEventLine, PlaceLinesCarryTheirPlacesAndTheUtcOffset) {
    // Only a move carries a previous place, so fromReader and fromStation are set after building
    // it. The other cases leave them unset and expect empty fields in CSV and null in JSON.
    TagEvent move = placeEvent(EventKind::MOVE, -210, "south", 2, -50, true);
    move.fromReader = "north-1";
    move.fromStation = 33;
    struct Case {
        TagEvent event;
        const char* csv;
        const char* json;
    };
    const Case cases[] = {
        {placeEvent(EventKind::ARRIVE, 480, "north-1", 1, -50, false),
         "2026-03-07T09:05:02+08:00,arrive,10077,north-1,1,,,-50,630,0\n",
         "{\"time\":\"2026-03-07T09:05:02+08:00\",\"event\":\"arrive\",\"tag_id\":10077,"
         "\"reader\":\"north-1\",\"station\":1,\"from_reader\":null,\"from_station\":null,"
         "\"rssi\":-50,\"distance_cm\":630,\"low_battery\":false}\n"},
        {move, "2026-03-07T09:05:02-03:30,move,10077,south,2,north-1,33,-50,630,1\n",
         "{\"time\":\"2026-03-07T09:05:02-03:30\",\"event\":\"move\",\"tag_id\":10077,"
         "\"reader\":\"south\",\"station\":2,\"from_reader\":\"north-1\",\"from_station\":33,"
         "\"rssi\":-50,\"distance_cm\":630,\"low_battery\":true}\n"},
        {placeEvent(EventKind::LEAVE, 0, "127.0.0.1", 0, RSSI_NONE, false),
         "2026-03-07T09:05:02+00:00,leave,10077,127.0.0.1,0,,,,,0\n",
         "{\"time\":\"2026-03-07T09:05:02+00:00\",\"event\":\"leave\",\"tag_id\":10077,"
         "\"reader\":\"127.0.0.1\",\"station\":0,\"from_reader\":null,\"from_station\":null,"
         "\"rssi\":null,\"distance_cm\":null,\"low_battery\":false}\n"},
    };
    EXPECT_STREQ(placeCsvHeader(),
                 "time,event,tag_id,reader,station,from_reader,from_station,rssi,distance_cm,"
                 "low_battery\n");
    for (const Case& c : cases) {
        char line[EVENT_LINE_MAX];
        EXPECT_EQ(std::string(line, static_cast<std::size_t>(formatPlaceCsv(c.event, line))),
                  c.csv);
        EXPECT_EQ(std::string(line, static_cast<std::size_t>(formatPlaceJson(c.event, line))),
                  c.json);
    }
}

// With a profile every kind of line ends with the calibrated distance, its error and whether
// the profile gave them; the longest lines (every field at its widest, a 32-byte reader name)
// still end whole.
TEST(TagEventLine, CalibrationColumnsComeLast) {
    // The calibration flag appends the same three columns to both headers.
    EXPECT_STREQ(csvHeader(true),
                 "time,event,station,tag_id,state,low_battery,distance_cm,rssi,extra,reader,"
                 "distance_calibrated_cm,distance_error_cm,calibrated\n");
    EXPECT_STREQ(placeCsvHeader(true),
                 "time,event,tag_id,reader,station,from_reader,from_station,rssi,distance_cm,"
                 "low_battery,distance_calibrated_cm,distance_error_cm,calibrated\n");
    // 32 characters, the widest reader name the lines must hold.
    const char* widest = "abcdefghijklmnopqrstuvwxyz012345";
    // A distance of 831763 and an RSSI of -128, the lowest int8 value, make the widest sighting
    // fields.
    TagEvent sighting =
        named(eventFromRow(EventKind::BATTERY_LOW, TIME, row(0xE1, 831763, -128)), widest);
    TagEvent move = placeEvent(EventKind::MOVE, -600, widest, 33, -128, true);
    move.fromReader = widest;
    move.fromStation = 33;
    // Overrides the 630 that placeEvent set, so the move line is at its widest too.
    move.distance = 831763;
    struct Case {
        TagEvent event;
        std::int32_t calibrated, error;
        const char* csvEnd;
        const char* jsonEnd;
    };
    // 2147483647 is the largest int32, the widest calibrated value. DISTANCE_UNCALIBRATED must
    // print empty in CSV and null in JSON, with calibrated as 0 or false.
    const Case cases[] = {
        {sighting, 2147483647, 2147483647, ",2147483647,2147483647,1\n",
         ",\"distance_calibrated_cm\":2147483647,\"distance_error_cm\":2147483647,"
         "\"calibrated\":true}\n"},
        {sighting, DISTANCE_UNCALIBRATED, DISTANCE_UNCALIBRATED, ",,,0\n",
         ",\"distance_calibrated_cm\":null,\"distance_error_cm\":null,\"calibrated\":false}\n"},
        {move, 1234, 56, ",1,1234,56,1\n",
         ",\"low_battery\":true,\"distance_calibrated_cm\":1234,\"distance_error_cm\":56,"
         "\"calibrated\":true}\n"},
    };
    auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    for (const Case& c : cases) {
        TagEvent event = c.event;
        event.distanceCalibrated = c.calibrated;
        event.distanceError = c.error;
        // Only the move case goes through the place formatters and the place header.
        bool place = event.kind == EventKind::MOVE;
        char line[EVENT_LINE_MAX];
        std::string csv(line, static_cast<std::size_t>(place ? formatPlaceCsv(event, line, true)
                                                             : formatCsv(event, line, true)));
        std::string json(line, static_cast<std::size_t>(place ? formatPlaceJson(event, line, true)
                                                              : formatJson(event, line, true)));
        EXPECT_TRUE(endsWith(csv, c.csvEnd)) << csv;
        EXPECT_TRUE(endsWith(json, c.jsonEnd)) << json;
        // The columns are those of the header.
        std::size_t commas = 0;
        for (char ch : csv) commas += ch == ',';
        std::string header = place ? placeCsvHeader(true) : csvHeader(true);
        std::size_t headerCommas = 0;
        for (char ch : header) headerCommas += ch == ',';
        EXPECT_EQ(commas, headerCommas) << csv;
    }
}

}  // namespace
