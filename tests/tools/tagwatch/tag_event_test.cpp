/*
 * Checks that formatCsv and formatJson each write one full line for an event into a buffer of
 * EVENT_LINE_MAX and return its length. The events come from eventFromRow at a fixed time, for
 * station 33 and the largest uint32 id, so the widest id is what gets printed.
 */
#include "tools/tagwatch/tag_event.h"

#include <gtest/gtest.h>

namespace {

const os::LocalTime TIME{2026, 3, 7, 9, 5, 2};

// All TAG_EXTRA_MAX extra bytes are filled, so that only the state byte decides how many of them
// appear in the output.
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

TEST(TagEventLine, CsvAndJsonCarryEveryField) {
    struct Case {
        TagEvent event;
        const char* csv;
        const char* json;
    };
    // State 0x61 prints as 97, with low battery 1 and the three extra bytes 0AFF00. State 0xE0
    // prints as 224, with low battery 0 and all seven bytes. An offline row with state 0 leaves
    // distance and rssi as empty CSV fields and JSON null, and shows no extra bytes.
    const Case cases[] = {
        // Three extra bytes by the state (0x61: n = 3, low battery); the rest are not shown.
        {eventFromRow(EventKind::SIGHTING, TIME, row(0x61, 398, -45)),
         "2026-03-07T09:05:02,sighting,33,4294967295,97,1,398,-45,0AFF00\n",
         "{\"time\":\"2026-03-07T09:05:02\",\"event\":\"sighting\",\"station\":33,"
         "\"tag_id\":4294967295,\"state\":97,\"low_battery\":true,\"distance_cm\":398,"
         "\"rssi\":-45,\"extra\":\"0AFF00\"}\n"},
        // Offline: no distance, no signal.
        {eventFromRow(EventKind::OFFLINE, TIME, row(0x00, DISTANCE_OFFLINE, RSSI_NONE)),
         "2026-03-07T09:05:02,offline,33,4294967295,0,0,,,\n",
         "{\"time\":\"2026-03-07T09:05:02\",\"event\":\"offline\",\"station\":33,"
         "\"tag_id\":4294967295,\"state\":0,\"low_battery\":false,\"distance_cm\":null,"
         "\"rssi\":null,\"extra\":\"\"}\n"},
        {eventFromRow(EventKind::BATTERY_OK, TIME, row(0xE0, 0, -8)),
         "2026-03-07T09:05:02,battery_ok,33,4294967295,224,0,0,-8,0AFF0010203040\n", nullptr},
    };
    for (const Case& c : cases) {
        char line[EVENT_LINE_MAX];
        EXPECT_EQ(std::string(line, static_cast<std::size_t>(formatCsv(c.event, line))), c.csv);
        if (c.json) {
            EXPECT_EQ(std::string(line, static_cast<std::size_t>(formatJson(c.event, line))),
                      c.json);
        }
    }
}

}  // namespace
