// The store's contract run against PostgreSQL: each test in a database of its own in the test
// run's server (the ctest fixture pg_server).
#include <gtest/gtest.h>

#include "tests/site/store/backend_factory.h"
#include "tests/site/store/pg_test_database.h"

namespace {

// The layout of schema version 1, as a serve of that version made it: no calibrated distances.
const char* const VERSION_ONE = R"sql(
CREATE TABLE schema_version (version integer NOT NULL);
CREATE TABLE readers (name text PRIMARY KEY);
CREATE TABLE tags (tag_id bigint PRIMARY KEY);
CREATE TABLE place_events (
    id bigserial NOT NULL, time_ms bigint NOT NULL, event text NOT NULL,
    tag_id bigint NOT NULL, reader text NOT NULL, station integer NOT NULL,
    from_reader text, from_station integer, rssi integer, distance_cm integer,
    low_battery boolean NOT NULL
) PARTITION BY RANGE (time_ms);
CREATE INDEX place_events_by_time ON place_events (time_ms, id);
CREATE INDEX place_events_by_tag ON place_events (tag_id, time_ms, id);
CREATE INDEX place_events_by_place ON place_events (reader, station, time_ms);
CREATE INDEX place_events_by_from ON place_events (from_reader, from_station, time_ms);
CREATE TABLE sightings (
    time_ms bigint NOT NULL, tag_id bigint NOT NULL, reader text NOT NULL,
    station integer NOT NULL, count integer NOT NULL, strongest_rssi integer,
    last_rssi integer, distance_cm integer, state integer NOT NULL, extra text NOT NULL
) PARTITION BY RANGE (time_ms);
CREATE TABLE links (time_ms bigint NOT NULL, reader text NOT NULL, logged_in boolean NOT NULL)
    PARTITION BY RANGE (time_ms);
CREATE INDEX links_by_time ON links (time_ms);
INSERT INTO schema_version (version) VALUES (1);
INSERT INTO readers (name) VALUES ('old');
)sql";

// Milliseconds in a day, 86,400,000; a time divided by it gives the day number since the epoch
// that partition bounds are built on.
constexpr std::int64_t DAY_MS = 24LL * 60 * 60 * 1000;

// Each call to fresh() makes a new PgTestDatabase, and replacing the old one drops it; the other
// hooks work on the current one directly.
class PostgresFactory : public BackendFactory {
  public:
    std::string fresh() override {
        database_ = std::make_unique<PgTestDatabase>();
        // ADD_FAILURE does not stop the test, so where_ can still be set to an empty URL here.
        if (database_->url().empty()) ADD_FAILURE() << database_->problem();
        where_ = database_->url();
        return where_;
    }

    bool makeVersionOne(std::uint32_t tagId, std::int64_t timeMs) override {
        // The day's partitions as version 1 named them; the numbers are the test's own.
        std::int64_t day = timeMs / DAY_MS;
        std::string partitions;
        PgTestDatabase::Rows names;
        // The server turns day * 86,400 seconds into a YYYYMMDD date in UTC, so the partition
        // names carry the date form the back end's own partitions use.
        if (!database_->query("SELECT to_char(to_timestamp($1::bigint * 86400) AT TIME ZONE "
                              "'UTC', 'YYYYMMDD')",
                              {std::to_string(day)}, &names))
            return false;
        // One partition per table, covering [day * DAY_MS, (day + 1) * DAY_MS); a range
        // partition's upper bound is exclusive, so a time at the next midnight falls outside it.
        for (const char* table : {"place_events", "sightings", "links"}) {
            partitions += std::string("CREATE TABLE ") + table + "_" + names.at(0).at(0) +
                          " PARTITION OF " + table + " FOR VALUES FROM (" +
                          std::to_string(day * DAY_MS) + ") TO (" +
                          std::to_string((day + 1) * DAY_MS) + ");\n";
        }
        std::string error;
        // The && chain stops at the first step that fails, and error keeps that step's message;
        // names is reused only as a throwaway result of the two inserts.
        bool made = database_->run(VERSION_ONE + partitions, &error) &&
                    database_->query("INSERT INTO tags (tag_id) VALUES ($1::bigint)",
                                     {std::to_string(tagId)}, &names, &error) &&
                    database_->query(
                        "INSERT INTO place_events (time_ms, event, tag_id, reader, station, "
                        "rssi, distance_cm, low_battery) "
                        "VALUES ($1::bigint, 'arrive', $2::bigint, 'old', 1, -50, 300, false)",
                        {std::to_string(timeMs), std::to_string(tagId)}, &names, &error);
        // The failure is reported in the test and is also returned, so the caller can stop.
        EXPECT_TRUE(made) << error;
        return made;
    }

    void stampVersion(int version) override {
        std::string error;
        PgTestDatabase::Rows none;
        // Sent as a query so the version goes in as a parameter; it rewrites every row of
        // schema_version.
        EXPECT_TRUE(database_->query("UPDATE schema_version SET version = $1::integer",
                                     {std::to_string(version)}, &none, &error))
            << error;
    }

    void refuseLinks(bool on) override {
        std::string error;
        EXPECT_TRUE(database_->run(
            on ? "CREATE FUNCTION refuse_links() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN RAISE EXCEPTION 'links refused by the test'; END $$;"
                 "CREATE TRIGGER refuse_links BEFORE INSERT ON links FOR EACH ROW "
                 "EXECUTE FUNCTION refuse_links()"
               : "DROP TRIGGER refuse_links ON links; DROP FUNCTION refuse_links()",
            &error))
            << error;
    }

  private:
    std::unique_ptr<PgTestDatabase> database_;
};

}  // namespace

// Runs every StoreContract test once with this factory, reported under the name "PostgreSQL"
// through factoryName.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, StoreContract,
                         ::testing::Values(NamedFactory{
                             "PostgreSQL", [] { return std::make_unique<PostgresFactory>(); }}),
                         factoryName);
