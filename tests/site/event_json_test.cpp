#include "site/event_json.h"

#include <gtest/gtest.h>

namespace {

TagEvent moveEvent() {
    TagEvent event{};
    event.kind = EventKind::MOVE;
    event.time = os::LocalTime{2026, 3, 7, 9, 5, 2};
    event.time.utcOffsetMinutes = 330;
    event.tagId = 10077;
    event.reader = "south";
    event.station = 2;
    event.fromReader = "north-1";
    event.fromStation = 33;
    event.rssi = -50;
    event.distance = 630;
    return event;
}

// The objects the broker and the browser send say what watch's place lines with a profile say:
// the calibrated distance is null (and calibrated false) where no profile covers the place.
TEST(EventJson, SaysWhatThePlaceLineSaysWithTheCalibratedDistance) {
    TagEvent leave = moveEvent();
    leave.kind = EventKind::LEAVE;
    leave.rssi = RSSI_NONE;
    leave.distance = DISTANCE_OFFLINE;
    TagEvent calibrated = moveEvent();
    calibrated.distanceCalibrated = 412;
    calibrated.distanceError = 35;
    for (const TagEvent& event : {moveEvent(), leave, calibrated}) {
        char line[EVENT_LINE_MAX];
        nlohmann::json expected =
            nlohmann::json::parse(std::string(line, formatPlaceJson(event, line, true)));
        EXPECT_EQ(site::placeEventJson(event), expected);
    }
    EXPECT_EQ(site::placeEventJson(moveEvent())["calibrated"], false);
    EXPECT_EQ(site::placeEventJson(calibrated)["calibrated"], true);
    nlohmann::json object = site::placeEventJson(calibrated);
    EXPECT_EQ(object["distance_calibrated_cm"], 412);
    EXPECT_EQ(object["distance_error_cm"], 35);
    EXPECT_EQ(object["distance_cm"], 630);
}

// A name that would break a pasted object stays a string.
TEST(EventJson, NamesAreQuotedByTheLibrary) {
    TagEvent event = moveEvent();
    event.reader = "a\"b\\c";
    nlohmann::json object = nlohmann::json::parse(site::placeEventJson(event).dump());
    EXPECT_EQ(object["reader"], "a\"b\\c");
}

}  // namespace
