/*
 * Keeps the site history in PostgreSQL through libpq. openPostgres first checks the URL offline,
 * then the backend connects; a writing backend also takes a session advisory lock before the
 * schema is prepared. Each write ensures the day partitions exist for every row's day and the
 * next, then inserts new readers, new tags and the batch's rows inside one transaction. It uses
 * multi-row parameterised INSERTs of at most 500 rows each. prune drops at most one whole day
 * partition per call, and the sets of days, readers and tags already handled are kept between
 * calls to skip repeated work.
 */
#include "site/store/postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "site/store/postgres_backend.h"
#include "site/store/postgres_schema.h"

namespace site {
namespace store {
namespace {

// The advisory lock a recording serve holds on its database for as long as it is connected
// ("tagwatch" in ASCII): a second serve into the same database is refused.
constexpr const char* WRITER_LOCK = "8386093285548745576";

// Rows per INSERT statement: a few hundred keep each statement's parameters well within the
// protocol's 65535 while costing one round trip per few hundred rows.
constexpr std::size_t ROWS_PER_STATEMENT = 500;

// "INSERT INTO table (columns) VALUES ($1::type, ...), (...)" for `rows` rows: only the
// placeholders are written into the text; every value is a parameter.
std::string insertStatement(const char* table, const char* columns,
                            const std::vector<const char*>& types, std::size_t rows,
                            const char* tail) {
    // Placeholders are numbered across all rows: 2 rows of 3 types give ($1::t1, $2::t2, $3::t3),
    // ($4::t1, $5::t2, $6::t3), and the tail (such as ON CONFLICT) goes last.
    std::string sql = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES ";
    int number = 1;
    for (std::size_t row = 0; row < rows; ++row) {
        sql += row == 0 ? "(" : ", (";
        for (std::size_t column = 0; column < types.size(); ++column) {
            if (column > 0) sql += ", ";
            sql += "$" + std::to_string(number++) + "::" + types[column];
        }
        sql += ")";
    }
    return sql + tail;
}

// These column lists, their type lists and the order of the add calls in the matching addRow must
// stay in step, or values land in the wrong columns.
const char* const PLACE_COLUMNS =
    "time_ms, event, tag_id, reader, station, from_reader, from_station, rssi, distance_cm, "
    "distance_calibrated_cm, distance_error_cm, low_battery";
// Twelve types for twelve columns: 500 rows use 6000 parameters per statement.
const std::vector<const char*> PLACE_TYPES = {"bigint",  "text",    "bigint",  "text",
                                              "integer", "text",    "integer", "integer",
                                              "integer", "integer", "integer", "boolean"};

const char* const SIGHTING_COLUMNS =
    "time_ms, tag_id, reader, station, count, strongest_rssi, last_rssi, distance_cm, "
    "distance_calibrated_cm, distance_error_cm, state, extra";
const std::vector<const char*> SIGHTING_TYPES = {"bigint",  "bigint",  "text",    "integer",
                                                 "integer", "integer", "integer", "integer",
                                                 "integer", "integer", "integer", "text"};

const char* const LINK_COLUMNS = "time_ms, reader, logged_in";
const std::vector<const char*> LINK_TYPES = {"bigint", "text", "boolean"};

// Sentinel values (empty reader, NO_STATION, NO_VALUE) become SQL NULL; the boolean goes as text
// "t" or "f" and is cast by its placeholder.
void addRow(PgParams* params, const PlaceRecord& place) {
    params->add(place.timeMs)
        .add(place.event)
        .add(static_cast<std::int64_t>(place.tagId))
        .add(place.reader)
        .add(place.station)
        .addOrNull(place.fromReader, !place.fromReader.empty())
        .addOrNull(place.fromStation, place.fromStation != NO_STATION)
        .addOrNull(place.rssi, place.rssi != NO_VALUE)
        .addOrNull(place.distanceCm, place.distanceCm != NO_VALUE)
        .addOrNull(place.distanceCalibratedCm, place.distanceCalibratedCm != NO_VALUE)
        .addOrNull(place.distanceErrorCm, place.distanceErrorCm != NO_VALUE)
        .add(place.lowBattery ? "t" : "f");
}

void addRow(PgParams* params, const SightingRecord& sighting) {
    params->add(sighting.timeMs)
        .add(static_cast<std::int64_t>(sighting.tagId))
        .add(sighting.reader)
        .add(sighting.station)
        .add(sighting.count)
        .addOrNull(sighting.strongestRssi, sighting.strongestRssi != NO_VALUE)
        .addOrNull(sighting.lastRssi, sighting.lastRssi != NO_VALUE)
        .addOrNull(sighting.distanceCm, sighting.distanceCm != NO_VALUE)
        .addOrNull(sighting.distanceCalibratedCm, sighting.distanceCalibratedCm != NO_VALUE)
        .addOrNull(sighting.distanceErrorCm, sighting.distanceErrorCm != NO_VALUE)
        .add(sighting.state)
        .add(sighting.extraHex);
}

void addRow(PgParams* params, const LinkRecord& link) {
    params->add(link.timeMs).add(link.reader).add(link.loggedIn ? "t" : "f");
}

// These one-column rows feed the readers and tags lists, which share insertAll with the record
// types.
void addRow(PgParams* params, const std::string& readerName) {
    params->add(readerName);
}

void addRow(PgParams* params, std::uint32_t tagId) {
    params->add(static_cast<std::int64_t>(tagId));
}

template <typename Records>
bool insertAll(PgLink& link, const char* table, const char* columns,
               const std::vector<const char*>& types, const Records& records, std::string* error,
               const char* tail = "") {
    // The statement text for a full chunk of 500 is built once and reused; only a final shorter
    // chunk builds its own. For example, 1200 records run as 500, 500 and 200.
    std::string fullStatement;
    for (std::size_t first = 0; first < records.size(); first += ROWS_PER_STATEMENT) {
        std::size_t rows = std::min(ROWS_PER_STATEMENT, records.size() - first);
        if (rows == ROWS_PER_STATEMENT && fullStatement.empty())
            fullStatement = insertStatement(table, columns, types, rows, tail);
        PgParams params;
        for (std::size_t k = first; k < first + rows; ++k) addRow(&params, records[k]);
        // The first failing chunk stops the loop; earlier chunks stay inside the caller's open
        // transaction.
        if (!link.run(rows == ROWS_PER_STATEMENT
                          ? fullStatement
                          : insertStatement(table, columns, types, rows, tail),
                      params, nullptr, error))
            return false;
    }
    return true;
}

// Whether `url` is one libpq reads as a URL of the PostgreSQL kind, with nothing it does not
// know; `error` says what is wrong when it is not.
bool readableUrl(const std::string& url, std::string* error) {
    // Only the two URL schemes are accepted here; a key=value connection string is refused.
    if (url.rfind("postgresql://", 0) != 0 && url.rfind("postgres://", 0) != 0) {
        *error = "not a postgresql:// URL: " + url;
        return false;
    }
    char* problem = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &problem);
    // libpq's message is allocated by libpq, so it is freed with PQfreemem after trailing newlines
    // are trimmed.
    if (options == nullptr) {
        std::string text = problem != nullptr ? problem : "cannot be read";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        *error = "bad PostgreSQL URL " + url + ": " + text;
        if (problem != nullptr) PQfreemem(problem);
        return false;
    }
    // libpq reads numbers only when it connects, and a mistyped one would then look like a
    // server that cannot be reached: the ports (one per host) are checked here.
    std::string badPort;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "port") != 0 || option->val == nullptr) continue;
        std::string ports = option->val;
        // Ports are a comma-separated list, one per host; empty entries are skipped, and
        // "5432,99999" reports "99999".
        for (std::size_t start = 0; start <= ports.size();) {
            std::size_t end = std::min(ports.find(',', start), ports.size());
            std::string port = ports.substr(start, end - start);
            // The length cap of five comes before stoi, so a very long digit run cannot overflow
            // it.
            bool digits = !port.empty() && port.size() <= 5 &&
                          port.find_first_not_of("0123456789") == std::string::npos;
            if (!port.empty() && (!digits || std::stoi(port) > 65535)) badPort = port;
            start = end + 1;
        }
    }
    PQconninfoFree(options);
    if (!badPort.empty()) {
        *error = "bad PostgreSQL URL " + url + ": \"" + badPort + "\" is not a port number";
        return false;
    }
    return true;
}

}  // namespace

// Nothing connects here; open or the first write does.
PostgresBackend::PostgresBackend(const std::string& url, bool forWriting)
    : link_(url), forWriting_(forWriting) {}

bool PostgresBackend::session(OpenFailure* failure, std::string* error) {
    *failure = OpenFailure::UNREACHABLE;
    // An existing connection is reused; the advisory lock lives with it, so it is taken only on a
    // fresh connection.
    if (link_.connected()) return true;
    if (!link_.connect(error)) return false;
    if (forWriting_) {
        PgResult locked;
        if (!link_.run("SELECT pg_try_advisory_lock($1::bigint)", PgParams().add(WRITER_LOCK),
                       &locked, error))
            return false;
        // Anything but "t" means another session holds the lock; dropping the connection leaves
        // this backend unconnected.
        if (locked.text(0, 0) != "t") {
            link_.drop();
            *failure = OpenFailure::REFUSED;
            *error = "this database is being recorded by another tagwatch serve";
            return false;
        }
    }
    *failure = OpenFailure::NONE;
    return true;
}

bool PostgresBackend::open(OpenFailure* failure, std::string* error) {
    // The schema step runs only once a session exists.
    return session(failure, error) && preparePgSchema(link_, forWriting_, failure, error);
}

// The partitions of a row's day, and of the next day ahead of it, so that the first rows after
// midnight find theirs waiting.
bool PostgresBackend::makePartitions(std::int64_t timeMs, std::string* error) {
    // The cache of made days means each day's partitions are requested at most once between
    // failures or prunes.
    for (std::int64_t day = dayOf(timeMs); day <= dayOf(timeMs) + 1; ++day) {
        if (daysMade_.count(day) != 0) continue;
        if (!createDayPartitions(link_, day, error)) return false;
        daysMade_.insert(day);
    }
    return true;
}

bool PostgresBackend::writeRows(const Batch& batch, std::string* error) {
    // The readers and tags this writer has not met yet, listed once each.
    std::set<std::string> readers;
    std::set<std::uint32_t> tags;
    // Readers and tags already written by this backend are skipped, and the sets gather each new
    // one once per batch.
    auto meet = [&](const std::string& reader, std::uint32_t tagId, bool hasTag) {
        if (!reader.empty() && readersMet_.count(reader) == 0) readers.insert(reader);
        if (hasTag && tagsMet_.count(tagId) == 0) tags.insert(tagId);
    };
    for (const PlaceRecord& place : batch.places) {
        if (!makePartitions(place.timeMs, error)) return false;
        meet(place.reader, place.tagId, true);
        // The reader a tag came from is listed as a reader too, with no tag.
        meet(place.fromReader, 0, false);
    }
    for (const SightingRecord& sighting : batch.sightings) {
        if (!makePartitions(sighting.timeMs, error)) return false;
        meet(sighting.reader, sighting.tagId, true);
    }
    for (const LinkRecord& change : batch.links) {
        if (!makePartitions(change.timeMs, error)) return false;
        meet(change.reader, 0, false);
    }
    std::vector<std::string> readerList(readers.begin(), readers.end());
    std::vector<std::uint32_t> tagList(tags.begin(), tags.end());
    // Partitions are made before BEGIN, so they remain even when the insert rolls back.
    if (!link_.run("BEGIN", error)) return false;
    if (insertAll(link_, "readers", "name", {"text"}, readerList, error,
                  " ON CONFLICT DO NOTHING") &&
        insertAll(link_, "tags", "tag_id", {"bigint"}, tagList, error, " ON CONFLICT DO NOTHING") &&
        insertAll(link_, "place_events", PLACE_COLUMNS, PLACE_TYPES, batch.places, error) &&
        insertAll(link_, "sightings", SIGHTING_COLUMNS, SIGHTING_TYPES, batch.sightings, error) &&
        insertAll(link_, "links", LINK_COLUMNS, LINK_TYPES, batch.links, error) &&
        link_.run("COMMIT", error)) {
        // The met sets grow only after COMMIT, so a rolled-back batch lists its readers and tags
        // again on the retry.
        readersMet_.insert(readers.begin(), readers.end());
        tagsMet_.insert(tags.begin(), tags.end());
        return true;
    }
    std::string ignored;
    // The rollback's own error is discarded, so the caller sees the first failure; when the link
    // is gone, it is skipped.
    if (link_.connected()) link_.run("ROLLBACK", &ignored);
    return false;
}

bool PostgresBackend::write(const Batch& batch, std::string* error) {
    // An empty batch costs no connection or round trip.
    if (batch.empty()) return true;
    OpenFailure failure = OpenFailure::NONE;
    // A lost connection is re-opened here, retaking the writer lock.
    if (!session(&failure, error)) return false;
    if (writeRows(batch, error)) return true;
    // A partition dropped behind this writer's back (or a database made anew) is made again
    // on the next try.
    daysMade_.clear();
    return false;
}

bool PostgresBackend::prune(std::int64_t beforeMs, bool* done, std::string* error) {
    *done = false;
    OpenFailure failure = OpenFailure::NONE;
    if (!session(&failure, error)) return false;
    // One whole day of one table a step: dropping a partition takes a moment whatever it
    // holds, where deleting its rows would hold the writer up.
    for (const char* table : PARTITIONED_TABLES) {
        std::vector<std::int64_t> days;
        if (!listPartitionDays(link_, table, &days, error)) return false;
        // A table is skipped when it has no partitions or its oldest day ends after beforeMs, so
        // only whole days before the cut go.
        if (days.empty() || (days.front() + 1) * DAY_MS > beforeMs) continue;
        if (!link_.run("DROP TABLE IF EXISTS \"" + partitionName(table, days.front()) + "\"",
                       error))
            return false;
        // Forgetting the day lets a later row for that day make its partitions again.
        daysMade_.erase(days.front());
        // One drop per call, with done still false, so the caller calls again for the next.
        return true;
    }
    *done = true;
    return true;
}

std::unique_ptr<Backend> openPostgres(const std::string& url, bool forWriting, OpenFailure* failure,
                                      std::string* error) {
    if (!readableUrl(url, error)) {
        *failure = OpenFailure::REFUSED;
        return nullptr;
    }
    auto backend = std::make_unique<PostgresBackend>(url, forWriting);
    std::string why;
    if (!backend->open(failure, &why)) {
        *error = *failure == OpenFailure::UNREACHABLE
                     ? "cannot open the history in PostgreSQL (" + url + "): " + why
                     : why;
        return nullptr;
    }
    *failure = OpenFailure::NONE;
    return backend;
}

}  // namespace store
}  // namespace site
