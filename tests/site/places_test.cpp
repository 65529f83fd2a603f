/*
 * Tests site::Places, which turns raw reports (tag, reader:station place, dB signal, low-battery
 * flag, millisecond clock) into arrive, move, leave and battery events for a PlaceSink, with
 * tick() driving leaves on silence. Most cases are text scripts played through a fresh Places into
 * Recorder, whose event lines are compared whole. There is one parameterised test per entry of
 * CASES, under the default rules. The remaining tests set the rules by hand, crowd one tag with
 * many places, and push more tags through a small table than it can hold, to check drops, reuse of
 * gone tags' records and lookup after churn.
 */
#include "site/places.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using site::Place;
using site::PlaceEvent;
using site::PlaceRules;
using site::Places;

namespace {

std::string placeText(Place place) {
    return std::to_string(place.reader) + ":" + std::to_string(place.station);
}

// Formats each event as "ms kind tag place", with a move written "from>to".
class Recorder : public site::PlaceSink {
  public:
    void placeEvent(const PlaceEvent& event) override {
        std::string line = std::to_string(event.atMs) + " " + site::placeEventName(event.kind) +
                           " " + std::to_string(event.tagId) + " ";
        if (event.kind == site::PlaceEventKind::MOVE) line += placeText(event.from) + ">";
        line += placeText(event.place);
        events.push_back(line);
    }
    std::vector<std::string> events;
};

// Plays a script: "MS r TAG READER:STATION RSSI [low]" is a report, "MS t" a tick.
std::vector<std::string> play(const std::vector<std::string>& script, PlaceRules rules = {},
                              int capacity = 100) {
    // Each call builds its own Places, so scripts never share tags.
    Recorder recorder;
    Places places(rules, capacity, recorder);
    for (const std::string& step : script) {
        std::istringstream in(step);
        long long ms = 0;
        std::string op;
        in >> ms >> op;
        // A tick line has no fields after "t".
        if (op == "t") {
            places.tick(ms);
            continue;
        }
        unsigned tag = 0;
        int reader = 0, station = 0, rssi = 0;
        // Consumes the ':' between reader and station.
        char colon = 0;
        // Stays empty when the optional word is absent, so the report is not low.
        std::string low;
        in >> tag >> reader >> colon >> station >> rssi >> low;
        places.report(tag, Place{reader, station}, rssi, low == "low", ms);
    }
    return recorder.events;
}

struct Case {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> expected;
};

class PlaceRulesTest : public ::testing::TestWithParam<Case> {};

// Each entry runs under default PlaceRules and capacity 100. In MarginExactlyMetTwiceMoves, -54
// against -60 is exactly the 6 dB margin, and the second such report, at 200 ms, moves the tag; at
// -55 the lead is 5 dB and no move ever comes.
TEST_P(PlaceRulesTest, EventsFollowTheRules) {
    EXPECT_EQ(play(GetParam().script), GetParam().expected);
}

// Default rules: 6 dB in 2 consecutive reports, 5 s of silence at the current place, leave
// after 10 s.
const Case CASES[] = {
    {"FirstPlaceThatHearsTakesTheTag", {"0 r 7 0:1 -60", "100 r 7 0:2 -90"}, {"0 arrive 7 0:1"}},
    {"MarginExactlyMetTwiceMoves",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -54", "200 r 7 0:2 -54"},
     {"0 arrive 7 0:1", "200 move 7 0:1>0:2"}},
    {"MarginMissedByOneStays",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -55", "200 r 7 0:2 -55", "300 r 7 0:2 -55"},
     {"0 arrive 7 0:1"}},
    {"ATieStays", {"0 r 7 0:1 -60", "100 r 7 0:2 -60", "200 r 7 0:2 -60"}, {"0 arrive 7 0:1"}},
    // The current place is compared by the strongest of its last three samples.
    {"CurrentPlaceCountsItsStrongestSample",
     {"0 r 7 0:1 -50", "10 r 7 0:1 -70", "20 r 7 0:1 -70", "100 r 7 0:2 -60", "200 r 7 0:2 -60"},
     {"0 arrive 7 0:1"}},
    {"StreakBreaksWhenTheCurrentPlaceCatchesUp",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -54", "150 r 7 0:1 -50", "200 r 7 0:2 -54"},
     {"0 arrive 7 0:1"}},
    // A weak sample does not break a streak: the strongest of the last three still leads.
    {"WeakSampleInsideTheLastThreeKeepsTheStreak",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -50", "200 r 7 0:2 -80"},
     {"0 arrive 7 0:1", "200 move 7 0:1>0:2"}},
    {"StreakCountsOnlyTheNewPlacesReports",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -50", "150 r 7 0:1 -60", "200 r 7 0:2 -50"},
     {"0 arrive 7 0:1", "200 move 7 0:1>0:2"}},
    {"ThreePlacesTheFirstToWinTakesIt",
     {"0 r 7 0:1 -70", "100 r 7 0:2 -60", "150 r 7 0:3 -55", "200 r 7 0:3 -55", "250 r 7 0:2 -60"},
     {"0 arrive 7 0:1", "200 move 7 0:1>0:3"}},
    {"SilentPlaceGivesWayAfterFiveSeconds",
     {"0 r 7 0:1 -40", "1000 r 7 0:2 -80", "4999 r 7 0:2 -80", "5000 r 7 0:2 -80"},
     {"0 arrive 7 0:1", "5000 move 7 0:1>0:2"}},
    {"LeavesAfterTenSilentSecondsAndArrivesAfresh",
     {"0 r 7 0:1 -60", "9999 t", "10000 t", "11000 t", "12000 r 7 0:2 -90"},
     {"0 arrive 7 0:1", "10000 leave 7 0:1", "12000 arrive 7 0:2"}},
    {"AnyPlaceKeepsTheTagPresent",
     {"0 r 7 0:1 -60", "4000 r 7 0:2 -90", "10000 t", "13999 t", "14000 t"},
     {"0 arrive 7 0:1", "14000 leave 7 0:1"}},
    {"SameStationOfTwoReadersIsTwoPlaces",
     {"0 r 7 0:1 -60", "100 r 7 1:1 -50", "200 r 7 1:1 -50"},
     {"0 arrive 7 0:1", "200 move 7 0:1>1:1"}},
    {"BackAndForthNeedsTheMarginEachWay",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -50", "200 r 7 0:2 -50", "300 r 7 0:1 -55", "400 r 7 0:1 -55",
      "500 r 7 0:1 -44", "600 r 7 0:1 -44"},
     {"0 arrive 7 0:1", "200 move 7 0:1>0:2", "600 move 7 0:2>0:1"}},
    {"BatteryLowFirstSeenThenOk",
     {"0 r 7 0:1 -60 low", "100 r 7 0:1 -60 low", "200 r 7 0:1 -60"},
     {"0 arrive 7 0:1", "0 battery_low 7 0:1", "200 battery_ok 7 0:1"}},
    {"BatteryChangeIsReportedAtTheNewPlace",
     {"0 r 7 0:1 -60", "100 r 7 0:2 -50", "200 r 7 0:2 -50 low"},
     {"0 arrive 7 0:1", "200 move 7 0:1>0:2", "200 battery_low 7 0:2"}},
    {"BatteryRememberedAcrossALeave",
     {"0 r 7 0:1 -60 low", "10000 t", "11000 r 7 0:1 -60 low"},
     {"0 arrive 7 0:1", "0 battery_low 7 0:1", "10000 leave 7 0:1", "11000 arrive 7 0:1"}},
    {"LeaversGoOutInTagOrder",
     {"0 r 9 0:1 -60", "0 r 3 0:1 -60", "0 r 5 1:1 -60", "10000 t"},
     {"0 arrive 9 0:1", "0 arrive 3 0:1", "0 arrive 5 1:1", "10000 leave 3 0:1",
      "10000 leave 5 1:1", "10000 leave 9 0:1"}},
    // A clock stepped back an hour: the tag is treated as heard at the step and leaves ten
    // seconds later, neither at once nor an hour later.
    {"ClockStepsBack",
     {"3600000 r 7 0:1 -60", "1000 t", "10999 t", "11000 t"},
     {"3600000 arrive 7 0:1", "11000 leave 7 0:1"}},
    {"ClockStepsForward",
     {"0 r 7 0:1 -60", "1000 t", "3600000 t", "3600001 r 7 0:1 -60"},
     {"0 arrive 7 0:1", "3600000 leave 7 0:1", "3600001 arrive 7 0:1"}},
    {"TagsAreIndependent",
     {"0 r 1 0:1 -60", "0 r 2 0:2 -60", "100 r 1 0:2 -50", "100 r 2 0:1 -50", "200 r 1 0:2 -50",
      "300 r 2 0:1 -50"},
     {"0 arrive 1 0:1", "0 arrive 2 0:2", "200 move 1 0:1>0:2", "300 move 2 0:2>0:1"}},
};

// Case names become test names, so each must be unique and made only of letters, digits and
// underscores, as googletest requires.
INSTANTIATE_TEST_SUITE_P(Places, PlaceRulesTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlaceOptions, MarginReportsAndSilenceAreSettable) {
    PlaceRules rules;
    rules.moveMarginDb = 3;
    rules.moveReports = 1;
    rules.moveAfterMs = 1000;
    rules.leaveAfterMs = 2000;
    // With a margin of 3 and one report, -57 against -60 moves the tag at once, at 100 ms.
    EXPECT_EQ(play({"0 r 7 0:1 -60", "100 r 7 0:2 -57"}, rules),
              (std::vector<std::string>{"0 arrive 7 0:1", "100 move 7 0:1>0:2"}));
    // 0:1 has been silent since 0, so it gives way after 1000 ms and 0:2 takes the tag despite
    // being 50 dB weaker. The leave comes 2000 ms after that last report, at 3000.
    EXPECT_EQ(
        play({"0 r 7 0:1 -40", "1000 r 7 0:2 -90", "3000 t"}, rules),
        (std::vector<std::string>{"0 arrive 7 0:1", "1000 move 7 0:1>0:2", "3000 leave 7 0:2"}));
}

// More places than a tag keeps candidates for: the current place is never the one forgotten,
// so the tag can still be compared with it.
TEST(PlaceCandidates, TheCurrentPlaceIsNeverForgotten) {
    std::vector<std::string> script{"0 r 7 0:1 -50"};
    // Eleven more places report -55 at 20..120 ms. That is 5 dB below 0:1's -50, never enough to
    // move.
    for (int station = 2; station <= 12; ++station)
        script.push_back(std::to_string(station * 10) + " r 7 0:" + std::to_string(station) +
                         " -55");
    // -44 leads 0:1's -50 by exactly the 6 dB margin, which is a lead only while 0:1's sample is
    // still held. The second report at 210 moves the tag.
    script.push_back("200 r 7 0:20 -44");
    script.push_back("210 r 7 0:20 -44");
    EXPECT_EQ(play(script), (std::vector<std::string>{"0 arrive 7 0:1", "210 move 7 0:1>0:20"}));
}

class Collect : public site::PlaceSink {
  public:
    // Counts events without recording them.
    void placeEvent(const PlaceEvent&) override { ++count; }
    int count = 0;
};

TEST(PlaceCapacity, ANewTagTakesTheRecordOfTheLongestGoneAndIsDroppedWhenNoneLeft) {
    Collect sink;
    // Three records, with the default leave after 10 s.
    Places places(PlaceRules{}, 3, sink);
    places.report(1, {0, 1}, -60, false, 0);
    places.report(2, {0, 1}, -60, false, 5000);
    places.report(3, {0, 1}, -60, false, 5000);
    // Tags 1, 2 and 3 are all present, so tag 4 has no record to take and its report is counted as
    // dropped.
    places.report(4, {0, 1}, -60, false, 5000);
    EXPECT_EQ(places.droppedReports(), 1u);

    places.tick(10000);  // tag 1 leaves; 2 and 3 are still present
    // Tag 4 now takes tag 1's record, so the drop count stays at 1.
    places.report(4, {0, 1}, -60, false, 10000);
    EXPECT_EQ(places.droppedReports(), 1u);

    std::vector<site::TagPlaceRow> rows;
    places.rows(&rows);
    // The rows list tags 2, 3 and 4 in ascending id, all of them present.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tagId, 2u);
    EXPECT_EQ(rows[1].tagId, 3u);
    EXPECT_EQ(rows[2].tagId, 4u);
    EXPECT_EQ(places.presentCount(), 3);
}

// Many tags coming and going through a small table: every tag stays findable after others
// were evicted around it in the index (the removal that shifts entries back).
TEST(PlaceCapacity, ChurnKeepsEveryPresentTagFindable) {
    Collect sink;
    // Each round reports 32 new tags with ids round*1000 + k*37 (round 2: 2000, 2037, ..., 3147).
    // These ids are distinct across all 50 rounds, so 1600 tags pass through 64 records.
    const int capacity = 64;
    Places places(PlaceRules{}, capacity, sink);
    std::int64_t now = 0;
    for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < capacity / 2; ++k)
            places.report(static_cast<std::uint32_t>(round * 1000 + k * 37), {0, 1}, -60, false,
                          now);
        // This is exactly the default 10 s of silence, so every tag of the round leaves at this
        // tick.
        now += 10000;
        places.tick(now);
        EXPECT_EQ(places.presentCount(), 0);
    }
    // A leaver's record was always there to take, so nothing was dropped.
    EXPECT_EQ(places.droppedReports(), 0u);
    // A present tag is recognised: a second report of it makes no new arrival.
    sink.count = 0;
    places.report(424242, {0, 1}, -60, false, now);
    places.report(424242, {0, 1}, -60, false, now);
    EXPECT_EQ(sink.count, 1);
    std::vector<site::TagPlaceRow> rows;
    places.rows(&rows);
    // Gone tags' records stay listed until another tag takes them, so the table reads full at 64
    // rows with only one tag present.
    EXPECT_EQ(static_cast<int>(rows.size()), capacity);
}

}  // namespace
