// The live views as JSON: tags, places and readers from the places' rows and the links'
// figures, and the history's records as the same objects the event stream sends. Pure.
#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "site/history.h"
#include "site/http/site_view.h"
#include "site/places.h"

namespace site {
namespace http {

// A tag's calibrated distance and its error, as the last place event told them.
struct Calibration {
    std::int32_t distanceCm = NO_VALUE;
    std::int32_t errorCm = NO_VALUE;
};

// How the places' clock maps onto the wall clock: a row heard at `placesNowMs` was heard at
// `utcNowMs`.
struct Clocks {
    std::int64_t placesNowMs = 0;
    std::int64_t utcNowMs = 0;
};

// One /api/tags row: tag_id, reader, station, present, low_battery, rssi, distance_cm,
// distance_calibrated_cm, distance_error_cm (null while the tag is away), last_seen.
nlohmann::json tagJson(const TagPlaceRow& row, const std::vector<std::string>& readers,
                       const Calibration& calibration, const Clocks& clocks);

// Present tags per place, sorted by reader and station.
using PlaceCounts = std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t>;
PlaceCounts countPlaces(const std::vector<TagPlaceRow>& rows);

// Every place with a tag, and a reader with none as one entry whose station is null, so that
// every reader's link state is there.
nlohmann::json placesJson(const PlaceCounts& counts, const std::vector<std::string>& readers,
                          const std::vector<LinkFigures>& links);
nlohmann::json readersJson(const std::vector<ReaderPort*>& readers,
                           const std::vector<LinkFigures>& links);

// A recorded place event, with the fields and nulls of the live event stream's.
nlohmann::json placeRecordJson(const PlaceRecord& record);
nlohmann::json visitJson(const Visit& visit);
nlohmann::json placeCountJson(const PlaceCount& count);

}  // namespace http
}  // namespace site
