// The history's questions in PostgreSQL. Every value a user gave (a time, a tag id, a reader's
// name) is a parameter; the statements' texts are constants.
#include <algorithm>

#include "site/store/postgres_backend.h"
#include "site/store/postgres_schema.h"

namespace site {
namespace store {
namespace {

const char* const PLACE_FIELDS =
    "time_ms, event, tag_id, reader, station, from_reader, from_station, rssi, distance_cm, "
    "distance_calibrated_cm, distance_error_cm, low_battery";

std::int32_t orAbsent(const PgResult& result, int row, int column, std::int32_t absent) {
    return result.isNull(row, column) ? absent
                                      : static_cast<std::int32_t>(result.integer(row, column));
}

PlaceRecord placeAt(const PgResult& result, int row) {
    PlaceRecord place;
    place.timeMs = result.integer(row, 0);
    place.event = result.text(row, 1);
    place.tagId = static_cast<std::uint32_t>(result.integer(row, 2));
    place.reader = result.text(row, 3);
    place.station = orAbsent(result, row, 4, NO_STATION);
    place.fromReader = result.text(row, 5);
    place.fromStation = orAbsent(result, row, 6, NO_STATION);
    place.rssi = orAbsent(result, row, 7, NO_VALUE);
    place.distanceCm = orAbsent(result, row, 8, NO_VALUE);
    place.distanceCalibratedCm = orAbsent(result, row, 9, NO_VALUE);
    place.distanceErrorCm = orAbsent(result, row, 10, NO_VALUE);
    place.lowBattery = result.text(row, 11) == "t";
    return place;
}

// The filter's two parameters: the reader ("" for any) and the station (NULL for any).
void addFilter(PgParams* params, const PlaceFilter& filter) {
    params->add(filter.reader).addOrNull(filter.station, filter.station != NO_STATION);
}

// Each stay at a place: from an arrival or a move there to the tag's next arrival, move or
// leave (NULL while it is still there), for the stays that began by `$2` and had not ended
// by `$1`.
const char* const STAYS =
    "WITH changes AS ("
    "  SELECT tag_id, event, reader, station, time_ms,"
    "         lead(time_ms) OVER (PARTITION BY tag_id ORDER BY time_ms, id) AS left_ms"
    "  FROM place_events WHERE event IN ('arrive', 'move', 'leave')),"
    " stays AS ("
    "  SELECT tag_id, reader, station, time_ms AS arrived_ms, left_ms FROM changes"
    "  WHERE event <> 'leave' AND time_ms <= $2::bigint"
    "    AND (left_ms IS NULL OR left_ms > $1::bigint)) ";

}  // namespace

bool PostgresBackend::where(std::int64_t atMs, const PlaceFilter& filter, bool all,
                            std::vector<PlaceRecord>* rows, std::string* error) {
    rows->clear();
    PgParams params;
    params.add(atMs).add(all ? "t" : "f");
    addFilter(&params, filter);
    PgResult result;
    if (!link_.run(std::string("SELECT ") + PLACE_FIELDS +
                       " FROM (SELECT DISTINCT ON (tag_id) * FROM place_events"
                       "       WHERE time_ms <= $1::bigint ORDER BY tag_id, time_ms DESC, id DESC)"
                       " latest WHERE ($2::boolean OR event <> 'leave')"
                       " AND ($3::text = '' OR reader = $3::text)"
                       " AND ($4::integer IS NULL OR station = $4::integer) ORDER BY tag_id",
                   params, &result, error))
        return false;
    for (int row = 0; row < result.rows(); ++row) rows->push_back(placeAt(result, row));
    return true;
}

bool PostgresBackend::trail(std::uint32_t tagId, std::int64_t fromMs, std::int64_t toMs,
                            std::vector<PlaceRecord>* rows, std::string* error) {
    rows->clear();
    PgResult result;
    if (!link_.run(std::string("SELECT ") + PLACE_FIELDS +
                       " FROM place_events WHERE tag_id = $1::bigint"
                       " AND time_ms BETWEEN $2::bigint AND $3::bigint ORDER BY time_ms, id",
                   PgParams().add(static_cast<std::int64_t>(tagId)).add(fromMs).add(toMs), &result,
                   error))
        return false;
    for (int row = 0; row < result.rows(); ++row) rows->push_back(placeAt(result, row));
    return true;
}

bool PostgresBackend::visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                             std::vector<Visit>* rows, std::string* error) {
    rows->clear();
    PgParams params;
    params.add(fromMs).add(toMs);
    addFilter(&params, filter);
    PgResult result;
    if (!link_.run(std::string(STAYS) +
                       "SELECT tag_id, reader, station, arrived_ms, left_ms FROM stays"
                       " WHERE ($3::text = '' OR reader = $3::text)"
                       " AND ($4::integer IS NULL OR station = $4::integer)"
                       " ORDER BY arrived_ms, tag_id",
                   params, &result, error))
        return false;
    for (int row = 0; row < result.rows(); ++row) {
        Visit visit;
        visit.tagId = static_cast<std::uint32_t>(result.integer(row, 0));
        visit.reader = result.text(row, 1);
        visit.station = orAbsent(result, row, 2, NO_STATION);
        visit.arrivedMs = result.integer(row, 3);
        visit.leftMs = result.isNull(row, 4) ? STILL_THERE : result.integer(row, 4);
        std::int64_t end = visit.leftMs == STILL_THERE ? toMs : std::min(visit.leftMs, toMs);
        visit.seconds = (end - std::max(visit.arrivedMs, fromMs)) / 1000;
        rows->push_back(visit);
    }
    return true;
}

bool PostgresBackend::events(std::int64_t fromMs, std::int64_t toMs,
                             const std::function<bool(const PlaceRecord&)>& each,
                             std::string* error) {
    // A day at a time, so an export of months never holds more than a day's events in memory.
    for (std::int64_t start = fromMs; start <= toMs;) {
        std::int64_t end = std::min(toMs, start + DAY_MS - 1);
        PgResult result;
        if (!link_.run(std::string("SELECT ") + PLACE_FIELDS +
                           " FROM place_events WHERE time_ms BETWEEN $1::bigint AND $2::bigint"
                           " ORDER BY time_ms, id",
                       PgParams().add(start).add(end), &result, error))
            return false;
        for (int row = 0; row < result.rows(); ++row)
            if (!each(placeAt(result, row))) return true;
        if (end == toMs) break;
        start = end + 1;
    }
    return true;
}

bool PostgresBackend::placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                  std::vector<PlaceCount>* rows, std::string* error) {
    rows->clear();
    if (stepMs <= 0 || toMs < fromMs) return true;
    PgResult result;
    if (!link_.run(std::string(STAYS) +
                       "SELECT step, reader, station, count(*) FROM"
                       " generate_series($1::bigint, $2::bigint, $3::bigint) AS step"
                       " JOIN stays ON arrived_ms <= step AND (left_ms IS NULL OR left_ms > step)"
                       " GROUP BY step, reader, station ORDER BY step, reader, station",
                   PgParams().add(fromMs).add(toMs).add(stepMs), &result, error))
        return false;
    for (int row = 0; row < result.rows(); ++row) {
        PlaceCount count;
        count.timeMs = result.integer(row, 0);
        count.reader = result.text(row, 1);
        count.station = orAbsent(result, row, 2, NO_STATION);
        count.tags = static_cast<std::int32_t>(result.integer(row, 3));
        rows->push_back(count);
    }
    return true;
}

bool PostgresBackend::readers(std::vector<std::string>* names, std::string* error) {
    names->clear();
    PgResult result;
    if (!link_.run("SELECT reader FROM place_events UNION SELECT reader FROM links ORDER BY 1",
                   PgParams(), &result, error))
        return false;
    for (int row = 0; row < result.rows(); ++row) names->push_back(result.text(row, 0));
    return true;
}

}  // namespace store
}  // namespace site
