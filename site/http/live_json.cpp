/*
 * Builds the JSON objects that the API and the event stream send for live tags, place counts,
 * readers and history records. Sentinels such as NO_VALUE, NO_STATION and STILL_THERE become JSON
 * null, and reader indexes become names, with an empty name for any index outside the list.
 */
#include "site/http/live_json.h"

#include "site/http/zoned_time.h"
#include "tags/tag_table.h"

namespace site {
namespace http {

namespace {

// Gives null unless present is true, so a caller can hide a value for reasons beyond its own
// sentinel.
nlohmann::json orNull(std::int32_t value, bool present) {
    return present ? nlohmann::json(value) : nlohmann::json(nullptr);
}

nlohmann::json orNull(std::int32_t value) {
    return orNull(value, value != NO_VALUE);
}

// A static empty string is returned for an out-of-range index because the function hands back a
// reference, which must outlive the call.
const std::string& readerName(const std::vector<std::string>& readers, std::int32_t reader) {
    static const std::string unknown;
    if (reader < 0 || static_cast<std::size_t>(reader) >= readers.size()) return unknown;
    return readers[static_cast<std::size_t>(reader)];
}

}  // namespace

nlohmann::json tagJson(const TagPlaceRow& row, const std::vector<std::string>& readers,
                       const Calibration& calibration, const Clocks& clocks) {
    // RSSI and both distances are shown only for a present tag with a heard RSSI; otherwise all
    // are null, and distanceForRssi is not called but given nothing.
    bool heard = row.present && row.rssi != PLACE_RSSI_NONE;
    // last_seen moves lastHeardMs from the places' clock to UTC by its age: with placesNowMs 90000
    // and lastHeardMs 88500, it is utcNowMs minus 1500.
    return nlohmann::json{
        {"tag_id", row.tagId},
        {"reader", readerName(readers, row.place.reader)},
        {"station", row.place.station},
        {"present", row.present},
        {"low_battery", row.lowBattery},
        {"rssi", orNull(row.rssi, heard)},
        {"distance_cm", orNull(heard ? distanceForRssi(row.rssi) : 0, heard)},
        {"distance_calibrated_cm",
         orNull(calibration.distanceCm, heard && calibration.distanceCm != NO_VALUE)},
        {"distance_error_cm",
         orNull(calibration.errorCm, heard && calibration.errorCm != NO_VALUE)},
        {"last_seen", zonedTime(clocks.utcNowMs - (clocks.placesNowMs - row.lastHeardMs))},
    };
}

PlaceCounts countPlaces(const std::vector<TagPlaceRow>& rows) {
    PlaceCounts counts;
    // Only present rows count, one per tag, keyed by reader index and station.
    for (const TagPlaceRow& row : rows)
        if (row.present) ++counts[{row.place.reader, row.place.station}];
    return counts;
}

nlohmann::json placesJson(const PlaceCounts& counts, const std::vector<std::string>& readers,
                          const std::vector<LinkFigures>& links) {
    nlohmann::json places = nlohmann::json::array();
    // listed marks readers with at least one counted place; a counted index outside the list still
    // gets a row, with an empty reader name.
    std::vector<bool> listed(readers.size(), false);
    auto linkUp = [&](std::int32_t reader) {
        return reader >= 0 && static_cast<std::size_t>(reader) < links.size() &&
               links[static_cast<std::size_t>(reader)].loggedIn;
    };
    for (const auto& place : counts) {
        std::int32_t reader = place.first.first;
        if (reader >= 0 && static_cast<std::size_t>(reader) < listed.size())
            listed[static_cast<std::size_t>(reader)] = true;
        places.push_back({{"reader", readerName(readers, reader)},
                          {"station", place.first.second},
                          {"tags", place.second},
                          {"link_up", linkUp(reader)}});
    }
    // Each reader with no present tags gets one row with a null station and 0 tags, so every
    // reader appears.
    for (std::size_t k = 0; k < readers.size(); ++k) {
        if (listed[k]) continue;
        places.push_back({{"reader", readers[k]},
                          {"station", nullptr},
                          {"tags", 0},
                          {"link_up", linkUp(static_cast<std::int32_t>(k))}});
    }
    return places;
}

nlohmann::json readersJson(const std::vector<ReaderPort*>& readers,
                           const std::vector<LinkFigures>& links) {
    nlohmann::json list = nlohmann::json::array();
    // Stops at the shorter of the two lists.
    for (std::size_t k = 0; k < readers.size() && k < links.size(); ++k)
        list.push_back({{"name", readers[k]->name()},
                        {"address", readers[k]->address()},
                        {"logged_in", links[k].loggedIn},
                        {"logins", links[k].logins},
                        {"reports", links[k].reports}});
    return list;
}

nlohmann::json placeRecordJson(const PlaceRecord& record) {
    // A record counts as a move when it names a from-reader; only then can from_station be
    // non-null.
    bool moved = !record.fromReader.empty();
    return nlohmann::json{
        {"time", zonedTime(record.timeMs)},
        {"event", record.event},
        {"tag_id", record.tagId},
        {"reader", record.reader},
        {"station", orNull(record.station, record.station != NO_STATION)},
        {"from_reader", moved ? nlohmann::json(record.fromReader) : nlohmann::json(nullptr)},
        {"from_station", orNull(record.fromStation, moved && record.fromStation != NO_STATION)},
        {"rssi", orNull(record.rssi)},
        {"distance_cm", orNull(record.distanceCm)},
        {"distance_calibrated_cm", orNull(record.distanceCalibratedCm)},
        {"distance_error_cm", orNull(record.distanceErrorCm)},
        {"low_battery", record.lowBattery},
    };
}

// A visit whose leftMs is STILL_THERE gets a null left time, while seconds is passed through as
// stored.
nlohmann::json visitJson(const Visit& visit) {
    return nlohmann::json{
        {"tag_id", visit.tagId},
        {"reader", visit.reader},
        {"station", visit.station},
        {"arrived", zonedTime(visit.arrivedMs)},
        {"left", visit.leftMs == STILL_THERE ? nlohmann::json(nullptr)
                                             : nlohmann::json(zonedTime(visit.leftMs))},
        {"seconds", visit.seconds},
    };
}

nlohmann::json placeCountJson(const PlaceCount& count) {
    return nlohmann::json{{"time", zonedTime(count.timeMs)},
                          {"reader", count.reader},
                          {"station", count.station},
                          {"tags", count.tags}};
}

}  // namespace http
}  // namespace site
