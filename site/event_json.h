// The site's events as JSON objects, for every outlet that speaks JSON (the broker, the browser):
// the same field names as watch's place lines, built by a JSON library so that no name or text
// can break the object.
#pragma once
#include <nlohmann/json.hpp>

#include "site/tag_event.h"

namespace site {

// A place event (arrive, move, leave, battery): time, event, tag_id, reader, station,
// from_reader, from_station, rssi, distance_cm, distance_calibrated_cm, distance_error_cm,
// low_battery, calibrated (whether distance_calibrated_cm comes from the site's profile); an
// absent value is null.
nlohmann::json placeEventJson(const TagEvent& event);

}  // namespace site
