// The history's questions in PostgreSQL. Every value a user gave (a time, a tag id, a reader's
// name) is a parameter; the statements' texts are constants.
#include <algorithm>

#include "site/store/history_sweep.h"
#include "site/store/postgres_backend.h"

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

// Every place event of a span in order, a page of rows at a time from where the last page
// ended, so that a span of months never holds more than a page in memory and empty days cost
// nothing. `placeReader`, when not empty, narrows it to the events into or out of that reader's
// places.
constexpr int EVENTS_PAGE = 5000;

bool eachEvent(PgLink& link, std::int64_t fromMs, std::int64_t toMs, const std::string& placeReader,
               const std::function<bool(const PlaceRecord&)>& each, std::string* error) {
    std::int64_t afterMs = fromMs;
    std::int64_t afterId = -1;  // ids start at 1: the first page takes every row at fromMs
    for (;;) {
        PgResult result;
        if (!link.run(std::string("SELECT ") + PLACE_FIELDS +
                          ", id FROM place_events WHERE (time_ms, id) > ($1::bigint, $2::bigint)"
                          " AND time_ms BETWEEN $1::bigint AND $3::bigint"
                          " AND ($4::text = '' OR reader = $4::text OR from_reader = $4::text)"
                          " ORDER BY time_ms, id LIMIT " +
                          std::to_string(EVENTS_PAGE),
                      PgParams().add(afterMs).add(afterId).add(toMs).add(placeReader), &result,
                      error))
            return false;
        for (int row = 0; row < result.rows(); ++row)
            if (!each(placeAt(result, row))) return true;
        if (result.rows() < EVENTS_PAGE) return true;
        afterMs = result.integer(result.rows() - 1, 0);
        afterId = result.integer(result.rows() - 1, 12);
    }
}

// The time of the tag's last arrival or move at or before `atMs`, or of its first leave or
// move after it; `found` false when there is none.
bool tagChange(PgLink& link, const char* sql, std::uint32_t tagId, std::int64_t atMs,
               std::int64_t* timeMs, bool* found, std::string* error) {
    PgResult result;
    if (!link.run(sql, PgParams().add(static_cast<std::int64_t>(tagId)).add(atMs), &result, error))
        return false;
    *found = result.rows() > 0;
    if (*found) *timeMs = result.integer(0, 0);
    return true;
}

const char* const ARRIVAL =
    "SELECT time_ms FROM place_events WHERE tag_id = $1::bigint AND time_ms <= $2::bigint"
    " AND event IN ('arrive', 'move') ORDER BY time_ms DESC, id DESC LIMIT 1";
const char* const LEFT_AFTER =
    "SELECT time_ms FROM place_events WHERE tag_id = $1::bigint AND time_ms > $2::bigint"
    " AND event IN ('leave', 'move') ORDER BY time_ms, id LIMIT 1";

}  // namespace

bool PostgresBackend::where(std::int64_t atMs, const PlaceFilter& filter, bool all,
                            std::vector<PlaceRecord>* rows, std::string* error) {
    rows->clear();
    PgParams params;
    params.add(atMs).add(all ? "t" : "f");
    addFilter(&params, filter);
    PgResult result;
    // Each tag's last event by then, found through its index: the newest day's partition that
    // has one answers, so the cost follows the number of tags, not the length of the history.
    if (!link_.run(std::string("SELECT latest.* FROM tags CROSS JOIN LATERAL (SELECT ") +
                       PLACE_FIELDS +
                       " FROM place_events e"
                       "  WHERE e.tag_id = tags.tag_id AND e.time_ms <= $1::bigint"
                       "  ORDER BY e.time_ms DESC, e.id DESC LIMIT 1) latest"
                       " WHERE ($2::boolean OR event <> 'leave')"
                       " AND ($3::text = '' OR reader = $3::text)"
                       " AND ($4::integer IS NULL OR station = $4::integer) ORDER BY tags.tag_id",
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

// Visits and counts follow the sweep every back end shares, from where the tags were at the
// span's start and the events within it.
bool PostgresBackend::visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                             std::vector<Visit>* rows, std::string* error) {
    std::vector<PlaceRecord> atStart;
    if (!where(fromMs, filter, false, &atStart, error)) return false;
    VisitSweep sweep(filter, fromMs, toMs);
    for (const PlaceRecord& at : atStart) {
        std::int64_t arrived = at.timeMs;
        bool found = false;
        if (!tagChange(link_, ARRIVAL, at.tagId, fromMs, &arrived, &found, error)) return false;
        sweep.present(Presence{at, found ? arrived : at.timeMs});
    }
    auto feed = [&](const PlaceRecord& event) {
        sweep.event(event);
        return true;
    };
    if (fromMs < toMs && !eachEvent(link_, fromMs + 1, toMs, filter.reader, feed, error))
        return false;
    bool lookedUp = true;
    *rows = sweep.finish([&](std::uint32_t tagId) {
        std::int64_t left = STILL_THERE;
        bool found = false;
        if (lookedUp && !tagChange(link_, LEFT_AFTER, tagId, toMs, &left, &found, error))
            lookedUp = false;
        return found ? left : STILL_THERE;
    });
    return lookedUp;
}

bool PostgresBackend::events(std::int64_t fromMs, std::int64_t toMs,
                             const std::function<bool(const PlaceRecord&)>& each,
                             std::string* error) {
    return eachEvent(link_, fromMs, toMs, std::string(), each, error);
}

bool PostgresBackend::placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                  std::vector<PlaceCount>* rows, std::string* error) {
    if (!CountSweep::check(fromMs, toMs, stepMs, error)) return false;
    std::vector<PlaceRecord> atStart;
    if (!where(fromMs, PlaceFilter{}, false, &atStart, error)) return false;
    CountSweep sweep(fromMs, toMs, stepMs);
    for (const PlaceRecord& at : atStart) sweep.present(at);
    auto feed = [&](const PlaceRecord& event) {
        sweep.event(event);
        return true;
    };
    if (fromMs < toMs && !eachEvent(link_, fromMs + 1, toMs, std::string(), feed, error))
        return false;
    *rows = sweep.finish();
    return true;
}

bool PostgresBackend::readers(std::vector<std::string>* names, std::string* error) {
    names->clear();
    PgResult result;
    // Ordered byte by byte, as SQLite orders them, whatever the database's collation.
    if (!link_.run("SELECT name FROM readers ORDER BY name COLLATE \"C\"", PgParams(), &result,
                   error))
        return false;
    for (int row = 0; row < result.rows(); ++row) names->push_back(result.text(row, 0));
    return true;
}

}  // namespace store
}  // namespace site
