/*
 * Creates and upgrades the PostgreSQL history's schema, and makes and lists its day partitions.
 * preparePgSchema runs first: on an empty database it makes every table for a writer, and
 * otherwise it checks the stored version and, for a writer, applies each upgrade in its own
 * transaction. dayOf turns a time into a day number. partitionName and createDayPartitions turn
 * that day into a table name and its time bounds. listPartitionDays reads those names back into
 * day numbers through daysFromCivil, so the name format and the two calendar conversions must stay
 * in step.
 */
#include "site/store/postgres_schema.h"

#include <cstdio>
#include <cstdlib>

namespace site {
namespace store {

// The record tables split by day; createDayPartitions makes one partition of each of them per day.
const char* const PARTITIONED_TABLES[3] = {"place_events", "sightings", "links"};

namespace {

// The tables of the SQLite file, with PostgreSQL's types: times are UTC milliseconds since
// 1970, an absent value is NULL, `readers` and `tags` list every reader and tag met. Each record
// table is split by day on its time.
const char* const SCHEMA = R"sql(
CREATE TABLE schema_version (version integer NOT NULL);
CREATE TABLE readers (name text PRIMARY KEY);
CREATE TABLE tags (tag_id bigint PRIMARY KEY);
CREATE TABLE place_events (
    id bigserial NOT NULL,
    time_ms bigint NOT NULL,
    event text NOT NULL,
    tag_id bigint NOT NULL,
    reader text NOT NULL,
    station integer NOT NULL,
    from_reader text,
    from_station integer,
    rssi integer,
    distance_cm integer,
    distance_calibrated_cm integer,
    distance_error_cm integer,
    low_battery boolean NOT NULL
) PARTITION BY RANGE (time_ms);
CREATE INDEX place_events_by_time ON place_events (time_ms, id);
CREATE INDEX place_events_by_tag ON place_events (tag_id, time_ms, id);
CREATE INDEX place_events_by_place ON place_events (reader, station, time_ms);
CREATE INDEX place_events_by_from ON place_events (from_reader, from_station, time_ms);
CREATE TABLE sightings (
    time_ms bigint NOT NULL,
    tag_id bigint NOT NULL,
    reader text NOT NULL,
    station integer NOT NULL,
    count integer NOT NULL,
    strongest_rssi integer,
    last_rssi integer,
    distance_cm integer,
    distance_calibrated_cm integer,
    distance_error_cm integer,
    state integer NOT NULL,
    extra text NOT NULL
) PARTITION BY RANGE (time_ms);
CREATE TABLE links (
    time_ms bigint NOT NULL,
    reader text NOT NULL,
    logged_in boolean NOT NULL
) PARTITION BY RANGE (time_ms);
CREATE INDEX links_by_time ON links (time_ms);
)sql";

// What takes a history from version N to N + 1, at index N - 1. Each runs in the transaction
// that also sets the new version. Version 2 added the calibrated distance and its error.
const char* const UPGRADES[] = {
    "ALTER TABLE place_events ADD COLUMN distance_calibrated_cm integer,"
    " ADD COLUMN distance_error_cm integer;"
    "ALTER TABLE sightings ADD COLUMN distance_calibrated_cm integer,"
    " ADD COLUMN distance_error_cm integer",
};
// If SCHEMA_VERSION rises without a matching entry here, the build stops at the assertion below.
constexpr int UPGRADE_COUNT = sizeof UPGRADES / sizeof UPGRADES[0];
static_assert(UPGRADE_COUNT == SCHEMA_VERSION - 1, "one upgrade to each version after the first");

// Howard Hinnant's conversions between days since 1970 and the proleptic Gregorian calendar.
void civilFromDays(std::int64_t days, std::int64_t* year, int* month, int* day) {
    // The calendar arithmetic below must stay the exact inverse of daysFromCivil, or
    // listPartitionDays would read partition names back as the wrong days.
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Several statements in one simple query run as one transaction: all of them or none.
bool inTransaction(PgLink& link, const std::string& sql, std::string* error) {
    return link.run(sql, error);
}

}  // namespace

std::int64_t dayOf(std::int64_t timeMs) {
    // Division in C++ rounds toward zero, so negative times are shifted to round down instead. For
    // example, timeMs -1 gives (-1 - DAY_MS + 1) / DAY_MS = -1, so it lands in the day before day
    // 0 rather than in day 0.
    return (timeMs >= 0 ? timeMs : timeMs - (DAY_MS - 1)) / DAY_MS;
}

std::string partitionName(const char* table, std::int64_t day) {
    std::int64_t year = 0;
    int month = 0;
    int dayOfMonth = 0;
    // Day 0 comes out as the first of January 1970, so its place_events partition is named
    // place_events_19700101.
    civilFromDays(day, &year, &month, &dayOfMonth);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "_%04lld%02d%02d", static_cast<long long>(year), month,
                  dayOfMonth);
    return std::string(table) + suffix;
}

bool createDayPartitions(PgLink& link, std::int64_t day, std::string* error) {
    // A statement that makes a table takes no parameters: the names and bounds written into it
    // are made here from a day number, never from anything a user typed.
    std::string sql;
    for (const char* table : PARTITIONED_TABLES) {
        // The name is quoted and the bounds are whole multiples of DAY_MS. PostgreSQL's FROM is
        // inclusive and its TO is exclusive, so neighbouring days never overlap. IF NOT EXISTS
        // makes a second call for the same day do nothing.
        sql += "CREATE TABLE IF NOT EXISTS \"" + partitionName(table, day) + "\" PARTITION OF " +
               table + " FOR VALUES FROM (" + std::to_string(day * DAY_MS) + ") TO (" +
               std::to_string((day + 1) * DAY_MS) + ");\n";
    }
    return inTransaction(link, sql, error);
}

bool listPartitionDays(PgLink& link, const char* table, std::vector<std::int64_t>* days,
                       std::string* error) {
    PgResult result;
    // The cast to regclass resolves the table by name. pg_inherits lists its direct partitions,
    // and sorting by name puts fixed-width date suffixes in day order.
    if (!link.run("SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
                  "WHERE i.inhparent = $1::regclass ORDER BY c.relname",
                  PgParams().add(std::string(table)), &result, error))
        return false;
    days->clear();
    std::string prefix = std::string(table) + "_";
    for (int row = 0; row < result.rows(); ++row) {
        std::string name = result.text(row, 0);
        // Only names of the form table_YYYYMMDD, with exactly eight characters after the prefix,
        // are turned into days.
        if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0)
            continue;  // not one of ours
        // The eight digits are split as date / 10000 for the year, date / 100 % 100 for the month
        // and date % 100 for the day.
        long date = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        days->push_back(daysFromCivil(date / 10000, static_cast<int>(date / 100 % 100),
                                      static_cast<int>(date % 100)));
    }
    return true;
}

bool preparePgSchema(PgLink& link, bool forWriting, OpenFailure* failure, std::string* error) {
    *failure = OpenFailure::UNREACHABLE;
    PgResult found;
    if (!link.run("SELECT to_regclass('schema_version') IS NOT NULL", PgParams(), &found, error))
        return false;
    // to_regclass gives NULL when no such table exists, so the test reads back as "f" and is
    // treated as an empty database.
    if (found.text(0, 0) != "t") {
        if (!forWriting) {
            *failure = OpenFailure::REFUSED;
            *error = "no such history: the database has none (tagwatch serve --db records one)";
            return false;
        }
        // The whole schema and its first version row are made in one transaction, so a failure
        // leaves no half-made history behind.
        return inTransaction(link,
                             std::string(SCHEMA) + "INSERT INTO schema_version (version) VALUES (" +
                                 std::to_string(SCHEMA_VERSION) + ")",
                             error);
    }
    PgResult version;
    if (!link.run("SELECT max(version) FROM schema_version", PgParams(), &version, error))
        return false;
    // On an empty version table, max gives NULL, which integer turns into 0. That case is refused
    // by the check for versions below 1.
    std::int64_t have = version.integer(0, 0);
    if (have > SCHEMA_VERSION) {
        *failure = OpenFailure::REFUSED;
        *error = "this history was written by a newer tagwatch (schema version " +
                 std::to_string(have) + "; this one knows up to " + std::to_string(SCHEMA_VERSION) +
                 ")";
        return false;
    }
    if (have < 1) {
        *failure = OpenFailure::REFUSED;
        *error = "the history's schema version table says " + std::to_string(have);
        return false;
    }
    // A reader is refused at the first missing step, so only a writer ever changes the schema.
    for (; have < SCHEMA_VERSION; ++have) {
        if (!forWriting) {
            *failure = OpenFailure::REFUSED;
            *error = "this history was written by an older tagwatch (schema version " +
                     std::to_string(have) + "); serve upgrades it";
            return false;
        }
        // The upgrade and its version bump commit together, so a failed step leaves the recorded
        // version true and a later open resumes from it. For example, with version 1 stored,
        // UPGRADES[0] runs and the version becomes 2.
        std::string step = std::string(UPGRADES[have - 1]) +
                           ";\nUPDATE schema_version SET version = " + std::to_string(have + 1);
        if (!inTransaction(link, step, error)) return false;
    }
    *failure = OpenFailure::NONE;
    return true;
}

}  // namespace store
}  // namespace site
