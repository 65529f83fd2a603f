// The contract's SQLite stores: a file per test in the test's temporary folder, worked on from
// outside through a connection of the test's own.
#include <sqlite3.h>

#include <cstdio>

#include "tests/site/store/backend_factory.h"

namespace {

// The SQLite side of the contract suite. where_ names the current test's file, and each helper
// changes that file through a short connection of its own. The destructor deletes the last file
// along with its side files.
class SqliteFactory final : public BackendFactory {
  public:
    ~SqliteFactory() override { removeFiles(); }

    // The static counter keeps each file name unique. Parameterized test names contain '/', which
    // is replaced so the file stays directly inside the temporary folder.
    std::string fresh() override {
        static int made = 0;
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : test)
            if (c == '/') c = '_';
        where_ =
            ::testing::TempDir() + "store_contract_" + std::to_string(++made) + "_" + test + ".db";
        // Removes whatever an earlier run left at this name before handing it out.
        removeFiles();
        return where_;
    }

    // Creates the current layout by opening a writer, then strips the two calibrated distance
    // columns from both tables and stamps version 1. It then adds one reader, one tag and one
    // arrive event the way an old store would hold them.
    bool makeVersionOne(std::uint32_t tagId, std::int64_t timeMs) override {
        site::store::OpenFailure failure;
        std::string error;
        EXPECT_NE(open(true, &failure, &error), nullptr) << error;
        run("ALTER TABLE place_events DROP COLUMN distance_calibrated_cm;"
            "ALTER TABLE place_events DROP COLUMN distance_error_cm;"
            "ALTER TABLE sightings DROP COLUMN distance_calibrated_cm;"
            "ALTER TABLE sightings DROP COLUMN distance_error_cm;"
            "UPDATE schema_version SET version = 1;"
            "INSERT INTO readers VALUES ('old');"
            "INSERT INTO tags VALUES (" +
            std::to_string(tagId) +
            ");"
            "INSERT INTO place_events (time_ms, event, tag_id, reader, station, rssi, "
            "distance_cm, low_battery) VALUES (" +
            std::to_string(timeMs) + ", 'arrive', " + std::to_string(tagId) +
            ", 'old', 1, -50, 300, 0);");
        return true;
    }

    void stampVersion(int version) override {
        run("UPDATE schema_version SET version = " + std::to_string(version));
    }

    // The trigger aborts every insert into links. A batch with links therefore fails after its
    // places and sightings were already inserted, which tests whether the whole batch is rolled
    // back.
    void refuseLinks(bool on) override {
        run(on ? "CREATE TRIGGER refuse_links BEFORE INSERT ON links BEGIN "
                 "SELECT RAISE(ABORT, 'links refused'); END"
               : "DROP TRIGGER refuse_links");
    }

  private:
    // Each call opens its own connection. The 5000 ms busy timeout lets the statement wait for the
    // backend's locks instead of failing at once with SQLITE_BUSY. A failed open returns early
    // through ASSERT_EQ.
    void run(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(where_.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "") << "\n"
            << sql;
        sqlite3_free(message);
        sqlite3_close(db);
    }
    // SQLite keeps the -wal and -shm files beside the database in WAL mode, so all three are
    // removed.
    void removeFiles() {
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((where_ + suffix).c_str());
    }
};

}  // namespace

// Runs every StoreContract test once against this factory, with "SQLite" as the name suffix
// produced by factoryName.
INSTANTIATE_TEST_SUITE_P(SQLite, StoreContract,
                         ::testing::Values(NamedFactory{
                             "SQLite", [] { return std::make_unique<SqliteFactory>(); }}),
                         factoryName);
