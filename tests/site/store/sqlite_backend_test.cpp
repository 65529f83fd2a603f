// What only a SQLite file promises beyond the contract: one writer at a time, a file of
// something else refused, WAL, and the questions that must stay fast answered through indexes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>

#include "site/store/backend.h"

using site::store::OpenFailure;

namespace {

// Deletes the database and its -wal and -shm side files, so each test starts without leftovers
// from an earlier run.
std::string freshPath(const char* name) {
    std::string path = ::testing::TempDir() + name;
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    return path;
}

// Opens its own connection and collects column 3 of each EXPLAIN QUERY PLAN row, the detail text,
// one line per row. If preparing fails, the plan is empty, and the tests that look for an index
// then fail.
std::string queryPlan(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    std::string plan;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) ==
        SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)) +
                    std::string("\n");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return plan;
}

// The first writer holds the file. A second writer gets REFUSED with a message naming the running
// service, while a query may still open beside the first writer. Once the first writer is
// destroyed, a new writer is let in.
TEST(SqliteStore, ASecondWriterIsRefusedUntilTheFirstCloses) {
    std::string path = freshPath("sqlite_second_writer.db");
    OpenFailure failure;
    std::string error;
    auto first = site::store::openBackend(path, true, &failure, &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(site::store::openBackend(path, true, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::REFUSED);
    EXPECT_NE(error.find("another tagwatch serve"), std::string::npos) << error;
    EXPECT_NE(site::store::openBackend(path, false, &failure, &error), nullptr)
        << "a query beside the writer: " << error;
    first.reset();
    EXPECT_NE(site::store::openBackend(path, true, &failure, &error), nullptr) << error;
}

TEST(SqliteStore, WhatIsNotAHistoryIsRefused) {
    struct Case {
        const char* name;
        const char* contents;
        bool forWriting;
        const char* said;
    };
    // A text file is refused both for writing and for a query. An empty file opened for a query is
    // reported as no history at all.
    const Case cases[] = {
        {"sqlite_not_a_db.txt", "tag,reader\n1,north\n", true, "not a tagwatch history"},
        {"sqlite_not_a_db_q.txt", "tag,reader\n1,north\n", false, "not a tagwatch history"},
        {"sqlite_empty.db", "", false, "no such history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = freshPath(c.name);
        std::ofstream(path) << c.contents;
        OpenFailure failure;
        std::string error;
        EXPECT_EQ(site::store::openBackend(path, c.forWriting, &failure, &error), nullptr);
        EXPECT_EQ(failure, OpenFailure::REFUSED);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    // A database of something else.
    std::string other = freshPath("sqlite_other.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE invoices (n INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    OpenFailure failure;
    std::string error;
    EXPECT_EQ(site::store::openBackend(other, true, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::REFUSED);
    EXPECT_NE(error.find("not a tagwatch history"), std::string::npos) << error;
}

// A path whose folder does not exist fails as UNREACHABLE rather than REFUSED, and the message
// must contain the path.
TEST(SqliteStore, AFolderThatCannotHoldTheFileIsUnreachable) {
    OpenFailure failure;
    std::string error;
    std::string path = ::testing::TempDir() + "no-such-folder/history.db";
    EXPECT_EQ(site::store::openBackend(path, true, &failure, &error), nullptr);
    EXPECT_EQ(failure, OpenFailure::UNREACHABLE);
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// where --at asks each tag for its last event up to a time, and trail one tag's events in a
// span: both through an index, never a scan of the events, so they stay flat as history grows.
TEST(SqliteStore, TheQuestionsThatMustStayFastUseIndexes) {
    std::string path = freshPath("sqlite_plans.db");
    OpenFailure failure;
    std::string error;
    ASSERT_NE(site::store::openBackend(path, true, &failure, &error), nullptr) << error;
    // The same shape as the point-in-time query: for each tag, its latest event at or before a
    // time, found by a correlated subquery ordered by time and id.
    std::string where = queryPlan(
        path,
        "SELECT e.tag_id FROM tags t JOIN place_events e ON e.id = (SELECT p.id FROM "
        "place_events p WHERE p.tag_id = t.tag_id AND p.time_ms <= 5 ORDER BY p.time_ms DESC, "
        "p.id DESC LIMIT 1) ORDER BY t.tag_id");
    EXPECT_NE(where.find("place_events_by_tag"), std::string::npos) << where;
    // "SCAN p" would mean every event row is read for each tag, and "TEMP B-TREE" a sort that no
    // index serves.
    EXPECT_EQ(where.find("SCAN p"), std::string::npos) << where;
    EXPECT_EQ(where.find("TEMP B-TREE"), std::string::npos) << where;
    std::string trail = queryPlan(path,
                                  "SELECT time_ms FROM place_events WHERE tag_id = 1 AND "
                                  "time_ms >= 0 AND time_ms <= 5 ORDER BY time_ms, id");
    EXPECT_NE(trail.find("place_events_by_tag"), std::string::npos) << trail;
    EXPECT_EQ(trail.find("TEMP B-TREE"), std::string::npos) << trail;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    // The journal mode is read on a fresh connection, so a result of "wal" shows that the mode is
    // stored in the file itself.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

}  // namespace
