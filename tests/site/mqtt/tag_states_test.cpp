/*
 * Exercises site::mqtt::TagStates, which keeps one retained snapshot per tag from place events
 * (arrive, move, leave, battery) and from sightings, and renders it with tagStateJson. The helpers
 * build every event for tag 10077 at one fixed local time, and stateOf looks that tag up and
 * renders it, so the tests compare whole JSON texts. placeEvent takes a millisecond clock, which
 * due() uses to space hand-outs and eviction uses to rank gone tags; sighting takes none. Capacity
 * is fixed at construction, and the last test checks which tag is dropped once it is reached.
 */
#include "site/mqtt/tag_states.h"

#include <gtest/gtest.h>

#include "protocol/tag_state.h"

namespace {

// Distance is derived from the signal as 100 - rssi, so -50 gives the 150 cm and -45 the 145 cm
// expected below. RSSI_NONE gives DISTANCE_OFFLINE, which the leave case expects rendered as null.
TagEvent event(EventKind kind, const char* reader, std::int32_t station, std::int32_t rssi,
               int second = 0) {
    TagEvent e{};
    e.kind = kind;
    e.time = os::LocalTime{2026, 3, 7, 9, 5, second};
    // 480 minutes is the +08:00 that ends every expected time string.
    e.time.utcOffsetMinutes = 480;
    e.tagId = 10077;
    e.reader = reader;
    e.station = station;
    e.rssi = rssi;
    e.distance = rssi == RSSI_NONE ? DISTANCE_OFFLINE : 100 - rssi;
    return e;
}

// A tag that is not found fails the check, but the default snapshot is still rendered, so the JSON
// comparison that follows also fails.
nlohmann::json stateOf(const site::mqtt::TagStates& states) {
    site::mqtt::TagSnapshot state;
    EXPECT_TRUE(states.find(10077, &state));
    return site::mqtt::tagStateJson(state);
}

// What the broker retains after a run of events and reports: the place of the last place event,
// the signal of the latest report from that place only, and nothing of a signal once gone.
TEST(TagStates, RetainedStateFollowsPlaceEventsAndReportsAtThePlace) {
    const char* north = "north";
    // A battery event at north:2 carrying the low-battery state byte. Every other event has a zero
    // state byte, because the helper value-initialises the event.
    TagEvent low = event(EventKind::BATTERY_LOW, north, 2, -40, 3);
    low.state = STATE_LOW_BATTERY;
    // This lands at north:2 only after the MOVE in the fourth case. There its -42 dB, 142 cm and
    // calibration 412/35 replace the earlier values.
    TagEvent calibrated = event(EventKind::SIGHTING, north, 2, -42, 4);
    calibrated.distanceCalibrated = 412;
    calibrated.distanceError = 35;
    struct Case {
        const char* what;
        std::vector<TagEvent> events;
        const char* json;
    };
    const Case cases[] = {
        {"arrive",
         {event(EventKind::ARRIVE, north, 1, -50)},
         R"({"distance_calibrated_cm":null,"distance_cm":150,"distance_error_cm":null,)"
         R"("low_battery":false,"present":true,"reader":"north","rssi":-50,"station":1,)"
         R"("tag_id":10077,"time":"2026-03-07T09:05:00+08:00"})"},
        {"a report at the place refreshes it",
         {event(EventKind::ARRIVE, north, 1, -50), event(EventKind::SIGHTING, north, 1, -45, 2)},
         R"({"distance_calibrated_cm":null,"distance_cm":145,"distance_error_cm":null,)"
         R"("low_battery":false,"present":true,"reader":"north","rssi":-45,"station":1,)"
         R"("tag_id":10077,"time":"2026-03-07T09:05:02+08:00"})"},
        {"reports elsewhere do not",
         {event(EventKind::ARRIVE, north, 1, -50), event(EventKind::SIGHTING, north, 2, -30, 2),
          event(EventKind::SIGHTING, "south", 1, -30, 2)},
         R"({"distance_calibrated_cm":null,"distance_cm":150,"distance_error_cm":null,)"
         R"("low_battery":false,"present":true,"reader":"north","rssi":-50,"station":1,)"
         R"("tag_id":10077,"time":"2026-03-07T09:05:00+08:00"})"},
        {"move, low battery, calibrated report",
         {event(EventKind::ARRIVE, north, 1, -50), event(EventKind::MOVE, north, 2, -40, 1), low,
          calibrated},
         R"({"distance_calibrated_cm":412,"distance_cm":142,"distance_error_cm":35,)"
         R"("low_battery":true,"present":true,"reader":"north","rssi":-42,"station":2,)"
         R"("tag_id":10077,"time":"2026-03-07T09:05:04+08:00"})"},
        {"leave keeps the place left and forgets the signal",
         {event(EventKind::ARRIVE, north, 1, -50), low,
          event(EventKind::LEAVE, north, 2, RSSI_NONE, 20),
          event(EventKind::SIGHTING, north, 2, -30, 21)},
         R"({"distance_calibrated_cm":null,"distance_cm":null,"distance_error_cm":null,)"
         R"("low_battery":false,"present":false,"reader":"north","rssi":null,"station":2,)"
         R"("tag_id":10077,"time":"2026-03-07T09:05:20+08:00"})"},
    };
    for (const Case& c : cases) {
        // Each case gets fresh states, so no case sees another's tags.
        site::mqtt::TagStates states(10);
        for (const TagEvent& e : c.events) {
            // Sightings go to sighting() and every other kind goes to placeEvent with clock 0,
            // matching how the cases are written.
            if (e.kind == EventKind::SIGHTING)
                states.sighting(e);
            else
                states.placeEvent(e, 0);
        }
        EXPECT_EQ(stateOf(states).dump(), c.json) << c.what;
    }
    // The battery travels with the event's state byte.
    site::mqtt::TagStates states(10);
    // Given with nothing before it, the battery event still marks the tag low.
    states.placeEvent(low, 0);
    EXPECT_EQ(stateOf(states)["low_battery"], true);
}

// A refreshed signal is handed out at most once per interval, counted from the last hand-out,
// place events included; an unrefreshed tag is never handed out again.
TEST(TagStates, RefreshedSignalAtMostOncePerInterval) {
    site::mqtt::TagStates states(10);
    // The arrive at 1000 ms counts as a hand-out. With no sighting since, nothing is due even 59 s
    // later.
    states.placeEvent(event(EventKind::ARRIVE, "north", 1, -50), 1000);
    std::vector<std::uint32_t> due;
    states.due(60000, 10000, &due);
    EXPECT_TRUE(due.empty()) << "nothing new";
    // The move at 70000 resets the count, and the sighting then refreshes the signal, so the first
    // due time is 70000 + 10000 = 80000. At 79999 it is too early and at 80000 it is due. At 95000
    // it is not due, because nothing was refreshed after the 80000 hand-out.
    states.placeEvent(event(EventKind::MOVE, "north", 2, -40), 70000);
    states.sighting(event(EventKind::SIGHTING, "north", 2, -41));
    struct Step {
        std::int64_t at;
        bool due;
    };
    for (Step step :
         {Step{70500, false}, Step{79999, false}, Step{80000, true}, Step{95000, false}}) {
        // The vector is cleared before each call, so each check counts only that call's ids.
        due.clear();
        states.due(step.at, 10000, &due);
        EXPECT_EQ(due.size(), step.due ? 1u : 0u) << step.at;
    }
    // A new sighting makes the tag due again at 95000, which is 15000 ms after the last hand-out.
    states.sighting(event(EventKind::SIGHTING, "north", 2, -41));
    due.clear();
    states.due(95000, 10000, &due);
    EXPECT_EQ(due, std::vector<std::uint32_t>{10077});
}

// A site that sees more tags than it can follow forgets the one gone longest, never one present.
TEST(TagStates, BeyondCapacityForgetsTheLongestGone) {
    site::mqtt::TagStates states(3);
    auto at = [&](std::uint32_t tag, EventKind kind, std::int64_t ms) {
        // Leaves carry RSSI_NONE as a real leave would; every other event carries a -50 dB signal.
        TagEvent e = event(kind, "north", 1, kind == EventKind::LEAVE ? RSSI_NONE : -50);
        e.tagId = tag;
        states.placeEvent(e, ms);
    };
    at(1, EventKind::ARRIVE, 0);
    at(2, EventKind::ARRIVE, 0);
    at(3, EventKind::ARRIVE, 0);
    at(2, EventKind::LEAVE, 10);
    at(3, EventKind::LEAVE, 5);
    // The second leave of tag 3 moves its gone time to 20, which is later than tag 2's 10.
    at(3, EventKind::LEAVE, 20);  // 2 has been gone longest
    // The table is full at 3 of 3, so tag 4's arrival drops tag 2 and keeps present tag 1.
    at(4, EventKind::ARRIVE, 30);
    site::mqtt::TagSnapshot state;
    EXPECT_TRUE(states.find(1, &state));
    EXPECT_FALSE(states.find(2, &state));
    EXPECT_TRUE(states.find(3, &state));
    EXPECT_TRUE(states.find(4, &state));
    at(5, EventKind::ARRIVE, 40);  // 3 is the only one gone
    // Tags 1 and 4 are present, so only 3 could give way, and the size stays at the capacity of 3.
    EXPECT_FALSE(states.find(3, &state));
    EXPECT_TRUE(states.find(1, &state));
    EXPECT_EQ(states.size(), 3u);
}

}  // namespace
