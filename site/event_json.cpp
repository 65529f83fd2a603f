/*
 * Turns one place event into a JSON object. Each optional field is compared against its sentinel,
 * and a sentinel value becomes null. The from_reader and from_station fields are filled only for a
 * move that names its old reader.
 */
#include "site/event_json.h"

#include "protocol/tag_state.h"

namespace site {

namespace {

// For example, an rssi equal to RSSI_NONE is written as null rather than as the sentinel number.
nlohmann::json optional(std::int32_t value, bool present) {
    return present ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json placeEventJson(const TagEvent& event) {
    char time[ZONED_TIME_TEXT_SIZE];
    formatZonedTime(event.time, time);
    // A move with no fromReader set reports both from fields as null, as every other kind of event
    // does.
    bool moved = event.kind == EventKind::MOVE && event.fromReader;
    // This flag also decides whether distance_error_cm is written, since the error only means
    // something next to a calibrated distance.
    bool calibrated = event.distanceCalibrated != DISTANCE_UNCALIBRATED;
    return nlohmann::json{
        {"time", time},
        {"event", eventName(event.kind)},
        {"tag_id", event.tagId},
        {"reader", event.reader},
        {"station", event.station},
        {"from_reader", moved ? nlohmann::json(event.fromReader) : nlohmann::json(nullptr)},
        {"from_station", optional(event.fromStation, moved)},
        {"rssi", optional(event.rssi, event.rssi != RSSI_NONE)},
        {"distance_cm", optional(event.distance, event.distance != DISTANCE_OFFLINE)},
        {"distance_calibrated_cm", optional(event.distanceCalibrated, calibrated)},
        {"distance_error_cm", optional(event.distanceError, calibrated)},
        {"low_battery", TagState::isLowBattery(event.state)},
        {"calibrated", calibrated},
    };
}

}  // namespace site
