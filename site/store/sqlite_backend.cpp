/*
 * Keeps the history in one SQLite file and reads it back. open takes a file lock for a writer,
 * opens the connection, and checks, creates or upgrades the schema by its version. It then
 * prepares every statement once, and later calls reset, bind and step those statements. write
 * inserts a batch in one immediate transaction, adding reader names and tag ids not yet known, and
 * prune deletes old rows in bounded steps. The queries read place_events: visits and placeCounts
 * take the state at the range start from where, then feed the later events to VisitSweep or
 * CountSweep. Everything but openSqlite is local to this file.
 */
#include "site/store/sqlite_backend.h"

#include <sqlite3.h>

#include <cstdio>
#include <set>
#include <unordered_set>

#include "platform/file_lock.h"
#include "site/store/history_sweep.h"
#include "site/store/sqlite_schema.h"
#include "site/store/sqlite_statement.h"

namespace site {
namespace store {

namespace {

// Rows one prune step removes from each table: a few milliseconds of the writer's time.
constexpr int PRUNE_STEP_ROWS = 2000;
// How long a statement waits for another connection's lock before it reports the store busy.
constexpr int BUSY_WAIT_MS = 5000;

// This column order matches the bind indexes 1 to 12 in the place insert and the indexes readPlace
// reads, so all three must change together.
const char* const PLACE_COLUMNS =
    "time_ms, event, tag_id, reader, station, from_reader, from_station, rssi, distance_cm, "
    "distance_calibrated_cm, distance_error_cm, low_battery";

// Prefixes each column for a joined query, e.g. "e." gives "e.time_ms, e.event, …". It splits on
// ", " and skips the two separator characters; at the last column end is the string's size, so
// start moves past it and the loop stops.
std::string columnsOf(const char* prefix) {
    std::string out;
    std::string all = PLACE_COLUMNS;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(", ", start);
        if (end == std::string::npos) end = all.size();
        if (!out.empty()) out += ", ";
        out += prefix + all.substr(start, end - start);
        start = end + 2;
    }
    return out;
}

// Reads the twelve place columns starting at index first; NULL optional columns come back as
// NO_STATION or NO_VALUE, the sentinels writeRows turns into NULL.
PlaceRecord readPlace(const Statement& row, int first) {
    PlaceRecord place;
    place.timeMs = row.integer(first);
    place.event = row.text(first + 1);
    place.tagId = static_cast<std::uint32_t>(row.integer(first + 2));
    place.reader = row.text(first + 3);
    place.station = static_cast<std::int32_t>(row.integer(first + 4));
    place.fromReader = row.text(first + 5);
    place.fromStation = row.optional(first + 6, NO_STATION);
    place.rssi = row.optional(first + 7, NO_VALUE);
    place.distanceCm = row.optional(first + 8, NO_VALUE);
    place.distanceCalibratedCm = row.optional(first + 9, NO_VALUE);
    place.distanceErrorCm = row.optional(first + 10, NO_VALUE);
    place.lowBattery = row.integer(first + 11) != 0;
    return place;
}

class SqliteBackend final : public Backend {
  public:
    ~SqliteBackend() override {
        // Statements go before the connection they belong to.
        statements_.reset();
        if (db_) sqlite3_close(db_);
    }

    bool open(const std::string& path, bool forWriting, OpenFailure* failure, std::string* error);

    bool write(const Batch& batch, std::string* error) override;
    bool prune(std::int64_t beforeMs, bool* done, std::string* error) override;
    bool where(std::int64_t atMs, const PlaceFilter& filter, bool all,
               std::vector<PlaceRecord>* rows, std::string* error) override;
    bool trail(std::uint32_t tagId, std::int64_t fromMs, std::int64_t toMs,
               std::vector<PlaceRecord>* rows, std::string* error) override;
    bool visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                std::vector<Visit>* rows, std::string* error) override;
    bool events(std::int64_t fromMs, std::int64_t toMs,
                const std::function<bool(const PlaceRecord&)>& each, std::string* error) override;
    bool placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                     std::vector<PlaceCount>* rows, std::string* error) override;
    bool readers(std::vector<std::string>* names, std::string* error) override;

  private:
    // All are prepared together in prepare and held by pointer so the destructor can release them
    // before closing db_.
    struct Statements {
        Statement begin, commit, rollback;
        Statement addReader, addTag, addPlace, addSighting, addLink;
        Statement pruneEvents, pruneSightings, pruneLinks;
        Statement where, trail, arrival, leftAfter, placeSpan, events, readers;
    };

    bool exec(const char* sql, std::string* error);
    bool fail(std::string* error, const char* what);
    bool schema(bool forWriting, const std::string& path, OpenFailure* failure, std::string* error);
    bool prepare(std::string* error);
    bool loadKnown(std::string* error);
    bool writeRows(const Batch& batch, std::set<std::string>* newReaders,
                   std::unordered_set<std::uint32_t>* newTags);
    bool scan(Statement& statement, const std::function<bool(const PlaceRecord&)>& each,
              std::string* error);

    sqlite3* db_ = nullptr;
    os::FileLock lock_;
    std::unique_ptr<Statements> statements_;
    // The reader names and tag ids already in the readers and tags tables, loaded on the first
    // write so that each batch inserts only new ones.
    bool knownLoaded_ = false;
    std::set<std::string> knownReaders_;
    std::unordered_set<std::uint32_t> knownTags_;
};

// Builds "what: SQLite message" from the connection's last error and returns false, so callers can
// fail in one line.
bool SqliteBackend::fail(std::string* error, const char* what) {
    *error = std::string(what) + ": " + sqlite3_errmsg(db_);
    return false;
}

// Runs one or more statements; the message sqlite3_exec allocates is freed here, and the
// connection's message stands in when there is none.
bool SqliteBackend::exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

// A file that exists but cannot be opened for reading counts as missing.
bool fileExists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// failure starts as UNREACHABLE and becomes NONE only at the end. REFUSED marks a file that is
// held by another writer, missing, or not a usable history.
bool SqliteBackend::open(const std::string& path, bool forWriting, OpenFailure* failure,
                         std::string* error) {
    *failure = OpenFailure::UNREACHABLE;
    if (forWriting) {
        bool held = false;
        std::string why;
        // A lock held by another process is REFUSED; any other lock error stays UNREACHABLE.
        if (!lock_.tryLock(path, &held, &why)) {
            if (held) {
                *failure = OpenFailure::REFUSED;
                *error = path + " is being recorded by another tagwatch serve";
            } else {
                *error = "cannot open " + path + ": " + why;
            }
            return false;
        }
    } else if (!fileExists(path)) {
        *failure = OpenFailure::REFUSED;
        *error = "no such history: " + path;
        return false;
    }
    // A query never creates; it reads a file it may not write through a read-only connection.
    int flags = SQLITE_OPEN_READWRITE | (forWriting ? SQLITE_OPEN_CREATE : 0);
    int result = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    // When a query cannot open the file read-write, for instance because it may not write it, it
    // retries read-only. sqlite3_open_v2 can leave a handle even on failure, so that handle is
    // closed first.
    if (result != SQLITE_OK && !forWriting) {
        sqlite3_close(db_);
        db_ = nullptr;
        result = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    }
    if (result != SQLITE_OK) {
        *error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        return false;
    }
    // A statement blocked by another connection's lock retries for up to BUSY_WAIT_MS before
    // failing busy.
    sqlite3_busy_timeout(db_, BUSY_WAIT_MS);
    if (!schema(forWriting, path, failure, error)) return false;
    if (!prepare(error)) return false;
    *failure = OpenFailure::NONE;
    return true;
}

bool SqliteBackend::schema(bool forWriting, const std::string& path, OpenFailure* failure,
                           std::string* error) {
    // Anything but a database (or a database of something else) is the command line's mistake.
    Statement tables;
    if (!tables.prepare(db_, "SELECT count(*) FROM sqlite_master") || tables.step() != SQLITE_ROW) {
        *failure = OpenFailure::REFUSED;
        *error = path + " is not a tagwatch history (" + sqlite3_errmsg(db_) + ")";
        return false;
    }
    // A database with no objects at all is a new file.
    bool empty = tables.integer(0) == 0;
    tables.reset();  // no statement may stay active while the journal mode changes
    int version = 0;
    Statement read;
    if (!empty) {
        // A non-empty database without a schema_version row is someone else's database.
        if (!read.prepare(db_, "SELECT version FROM schema_version") || read.step() != SQLITE_ROW) {
            *failure = OpenFailure::REFUSED;
            *error = path + " is not a tagwatch history";
            return false;
        }
        version = static_cast<int>(read.integer(0));
        read.reset();
    }
    // A newer schema is refused for reading and writing alike; a reader then needs the exact
    // version, while a writer creates or upgrades.
    if (version > SCHEMA_VERSION) {
        *failure = OpenFailure::REFUSED;
        *error = path + ": this history was written by a newer tagwatch (schema version " +
                 std::to_string(version) + "; this one knows up to " +
                 std::to_string(SCHEMA_VERSION) + ")";
        return false;
    }
    if (!forWriting) {
        if (empty) {
            *failure = OpenFailure::REFUSED;
            *error = "no such history: " + path + " (the file is empty)";
            return false;
        }
        if (version < SCHEMA_VERSION) {
            *failure = OpenFailure::REFUSED;
            *error = path + " was written by an older tagwatch (schema version " +
                     std::to_string(version) + "); tagwatch serve --db upgrades it";
            return false;
        }
        return true;
    }
    // WAL: queries read while the writer writes; NORMAL: a crash loses at most the last
    // commits, never the file's soundness.
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", error)) return false;
    if (version == SCHEMA_VERSION) return true;
    std::string steps = "BEGIN IMMEDIATE;";
    if (empty) {
        steps += HISTORY_TABLES;
        steps +=
            "INSERT INTO schema_version (version) VALUES (" + std::to_string(SCHEMA_VERSION) + ");";
    } else {
        // HISTORY_UPGRADES[from - 1] takes version from to from + 1; e.g. version 2 with
        // SCHEMA_VERSION 4 appends entries 1 and 2, then sets version 4. Everything runs in one
        // transaction, so a failure leaves the old schema.
        for (int from = version; from < SCHEMA_VERSION; ++from) steps += HISTORY_UPGRADES[from - 1];
        steps += "UPDATE schema_version SET version = " + std::to_string(SCHEMA_VERSION) + ";";
    }
    steps += "COMMIT;";
    if (!exec(steps.c_str(), error)) {
        // sqlite3_exec stops at the first failing statement with the transaction still open; the
        // rollback's own error is ignored because *error already names the step that failed.
        std::string ignored;
        exec("ROLLBACK", &ignored);
        *error = "cannot " + std::string(empty ? "create " : "upgrade ") + path + ": " + *error;
        return false;
    }
    return true;
}

bool SqliteBackend::prepare(std::string* error) {
    statements_ = std::make_unique<Statements>();
    Statements& s = *statements_;
    std::string places = PLACE_COLUMNS;
    std::string eventColumns = columnsOf("e.");
    // For every known tag, joins its latest place event at or before ?1, breaking ties by id. ?2
    // NULL means any reader, a negative ?3 means any station, and ?4 zero hides tags whose latest
    // event is a leave. Rows come out by tag id.
    std::string where =
        "SELECT " + eventColumns +
        " FROM tags t JOIN place_events e ON e.id = (SELECT p.id FROM place_events p"
        " WHERE p.tag_id = t.tag_id AND p.time_ms <= ?1 ORDER BY p.time_ms DESC, p.id DESC"
        " LIMIT 1) WHERE (?2 IS NULL OR e.reader = ?2) AND (?3 < 0 OR e.station = ?3)"
        " AND (?4 <> 0 OR e.event <> 'leave') ORDER BY t.tag_id";
    std::string trail = "SELECT " + places +
                        " FROM place_events WHERE tag_id = ?1 AND time_ms >= ?2 AND time_ms <= ?3"
                        " ORDER BY time_ms, id";
    // Events in (?1, ?2] at or from reader ?3, so that moves away from the reader are seen too.
    std::string placeSpan =
        "SELECT " + places +
        " FROM place_events WHERE time_ms > ?1 AND time_ms <= ?2 AND (reader = ?3 OR "
        "from_reader = ?3) ORDER BY time_ms, id";
    std::string events = "SELECT " + places +
                         " FROM place_events WHERE time_ms >= ?1 AND time_ms <= ?2"
                         " ORDER BY time_ms, id";
    std::string addPlace = "INSERT INTO place_events (" + places +
                           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
    struct {
        Statement* statement;
        const char* sql;
    } all[] = {
        {&s.begin, "BEGIN IMMEDIATE"},
        {&s.commit, "COMMIT"},
        {&s.rollback, "ROLLBACK"},
        {&s.addReader, "INSERT OR IGNORE INTO readers (name) VALUES (?1)"},
        {&s.addTag, "INSERT OR IGNORE INTO tags (tag_id) VALUES (?1)"},
        {&s.addPlace, addPlace.c_str()},
        {&s.addSighting,
         "INSERT INTO sightings (time_ms, tag_id, reader, station, count, strongest_rssi, "
         "last_rssi, distance_cm, distance_calibrated_cm, distance_error_cm, state, extra) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"},
        {&s.addLink, "INSERT INTO links (time_ms, reader, logged_in) VALUES (?1, ?2, ?3)"},
        {&s.pruneEvents,
         "DELETE FROM place_events WHERE id IN (SELECT id FROM place_events WHERE time_ms < ?1 "
         "ORDER BY time_ms LIMIT ?2)"},
        // The oldest rows by rowid are the oldest by time; a newer one among them ends the
        // step, so a step never reads past the rows it may delete.
        {&s.pruneSightings,
         "DELETE FROM sightings WHERE rowid IN (SELECT rowid FROM sightings ORDER BY rowid "
         "LIMIT ?2) AND time_ms < ?1"},
        {&s.pruneLinks,
         "DELETE FROM links WHERE rowid IN (SELECT rowid FROM links WHERE time_ms < ?1 "
         "ORDER BY time_ms LIMIT ?2)"},
        {&s.where, where.c_str()},
        {&s.trail, trail.c_str()},
        {&s.arrival,
         "SELECT time_ms FROM place_events WHERE tag_id = ?1 AND time_ms <= ?2 AND event IN "
         "('arrive', 'move') ORDER BY time_ms DESC, id DESC LIMIT 1"},
        {&s.leftAfter,
         "SELECT time_ms FROM place_events WHERE tag_id = ?1 AND time_ms > ?2 AND event IN "
         "('leave', 'move') ORDER BY time_ms, id LIMIT 1"},
        {&s.placeSpan, placeSpan.c_str()},
        {&s.events, events.c_str()},
        {&s.readers, "SELECT name FROM readers ORDER BY name"},
    };
    // Stops at the first statement that fails to prepare, reporting the connection's message.
    for (auto& one : all)
        if (!one.statement->prepare(db_, one.sql)) return fail(error, "cannot prepare");
    return true;
}

// Runs once per backend; knownLoaded_ is set only after both reads finish, so a failed load is
// retried by the next write.
bool SqliteBackend::loadKnown(std::string* error) {
    if (knownLoaded_) return true;
    Statement readers;
    Statement tags;
    if (!readers.prepare(db_, "SELECT name FROM readers") ||
        !tags.prepare(db_, "SELECT tag_id FROM tags"))
        return fail(error, "cannot read the store");
    int step;
    while ((step = readers.step()) == SQLITE_ROW) knownReaders_.insert(readers.text(0));
    if (step != SQLITE_DONE) return fail(error, "cannot read the store");
    while ((step = tags.step()) == SQLITE_ROW)
        knownTags_.insert(static_cast<std::uint32_t>(tags.integer(0)));
    if (step != SQLITE_DONE) return fail(error, "cannot read the store");
    knownLoaded_ = true;
    return true;
}

// The lambdas insert each new reader name or tag id once per batch, skipping empty names such as
// the from-reader of non-moves; INSERT OR IGNORE covers rows already in the table. New ones are
// collected in newReaders and newTags, which write merges into the known sets only after a commit.
// Returns false at the first failed step and leaves the message on the connection.
bool SqliteBackend::writeRows(const Batch& batch, std::set<std::string>* newReaders,
                              std::unordered_set<std::uint32_t>* newTags) {
    Statements& s = *statements_;
    auto reader = [&](const std::string& name) {
        if (name.empty() || knownReaders_.count(name) || newReaders->count(name)) return true;
        newReaders->insert(name);
        s.addReader.reset();
        s.addReader.bind(1, name);
        return s.addReader.step() == SQLITE_DONE;
    };
    auto tag = [&](std::uint32_t id) {
        if (knownTags_.count(id) || newTags->count(id)) return true;
        newTags->insert(id);
        s.addTag.reset();
        s.addTag.bind(1, static_cast<std::int64_t>(id));
        return s.addTag.step() == SQLITE_DONE;
    };
    for (const PlaceRecord& p : batch.places) {
        if (!reader(p.reader) || !reader(p.fromReader) || !tag(p.tagId)) return false;
        Statement& add = s.addPlace;
        add.reset();
        add.bind(1, p.timeMs);
        add.bind(2, p.event);
        add.bind(3, static_cast<std::int64_t>(p.tagId));
        add.bind(4, p.reader);
        add.bind(5, p.station);
        // An empty from-reader is stored as NULL, not as an empty name.
        if (p.fromReader.empty())
            add.bindNull(6);
        else
            add.bind(6, p.fromReader);
        add.bindOptional(7, p.fromStation, NO_STATION);
        add.bindOptional(8, p.rssi, NO_VALUE);
        add.bindOptional(9, p.distanceCm, NO_VALUE);
        add.bindOptional(10, p.distanceCalibratedCm, NO_VALUE);
        add.bindOptional(11, p.distanceErrorCm, NO_VALUE);
        add.bind(12, p.lowBattery ? 1 : 0);
        if (add.step() != SQLITE_DONE) return false;
    }
    for (const SightingRecord& r : batch.sightings) {
        if (!reader(r.reader) || !tag(r.tagId)) return false;
        Statement& add = s.addSighting;
        add.reset();
        add.bind(1, r.timeMs);
        add.bind(2, static_cast<std::int64_t>(r.tagId));
        add.bind(3, r.reader);
        add.bind(4, r.station);
        add.bind(5, r.count);
        add.bindOptional(6, r.strongestRssi, NO_VALUE);
        add.bindOptional(7, r.lastRssi, NO_VALUE);
        add.bindOptional(8, r.distanceCm, NO_VALUE);
        add.bindOptional(9, r.distanceCalibratedCm, NO_VALUE);
        add.bindOptional(10, r.distanceErrorCm, NO_VALUE);
        add.bind(11, r.state);
        add.bind(12, r.extraHex);
        if (add.step() != SQLITE_DONE) return false;
    }
    for (const LinkRecord& l : batch.links) {
        if (!reader(l.reader)) return false;
        Statement& add = s.addLink;
        add.reset();
        add.bind(1, l.timeMs);
        add.bind(2, l.reader);
        add.bind(3, l.loggedIn ? 1 : 0);
        if (add.step() != SQLITE_DONE) return false;
    }
    return true;
}

// An empty batch returns true without touching the database. BEGIN IMMEDIATE takes the write lock
// at once, so a busy store fails here, after the busy wait, rather than partway through the rows.
bool SqliteBackend::write(const Batch& batch, std::string* error) {
    if (batch.empty()) return true;
    if (!loadKnown(error)) return false;
    Statements& s = *statements_;
    s.begin.reset();
    if (s.begin.step() != SQLITE_DONE) return fail(error, "cannot begin a write");
    std::set<std::string> newReaders;
    std::unordered_set<std::uint32_t> newTags;
    bool written = writeRows(batch, &newReaders, &newTags);
    if (written) {
        s.commit.reset();
        written = s.commit.step() == SQLITE_DONE;
    }
    if (!written) {
        fail(error, "cannot write");
        // A failed COMMIT may leave the transaction open; ROLLBACK ends it either way, and the
        // names met in it were never kept.
        if (!sqlite3_get_autocommit(db_)) {
            s.rollback.reset();
            s.rollback.step();
        }
        return false;
    }
    // Names and ids join the known sets only after the commit, so a rolled-back batch inserts them
    // again next time.
    knownReaders_.insert(newReaders.begin(), newReaders.end());
    knownTags_.insert(newTags.begin(), newTags.end());
    return true;
}

// Runs each of the three deletes once. A table that lost the full PRUNE_STEP_ROWS may hold more
// old rows, so done becomes false: 2000 deleted means call again, while 1500 means that table is
// finished for this cutoff.
bool SqliteBackend::prune(std::int64_t beforeMs, bool* done, std::string* error) {
    Statements& s = *statements_;
    *done = true;
    for (Statement* step : {&s.pruneEvents, &s.pruneSightings, &s.pruneLinks}) {
        step->reset();
        step->bind(1, beforeMs);
        step->bind(2, static_cast<std::int64_t>(PRUNE_STEP_ROWS));
        if (step->step() != SQLITE_DONE) {
            std::string why = sqlite3_errmsg(db_);
            // Resets the failed statement so it can be stepped again by the next call.
            step->reset();
            *error = "cannot prune: " + why;
            return false;
        }
        if (sqlite3_changes(db_) >= PRUNE_STEP_ROWS) *done = false;
    }
    return true;
}

// Steps until the callback returns false or the rows run out. Stopping early counts as success
// because the last step was SQLITE_ROW. The reset leaves no read open on the connection and
// readies the statement for reuse.
bool SqliteBackend::scan(Statement& statement, const std::function<bool(const PlaceRecord&)>& each,
                         std::string* error) {
    int step;
    while ((step = statement.step()) == SQLITE_ROW)
        if (!each(readPlace(statement, 0))) break;
    bool good = step == SQLITE_ROW || step == SQLITE_DONE;
    if (!good) fail(error, "cannot read the history");
    statement.reset();
    return good;
}

// An empty reader filter binds NULL for any reader; the station is bound as given, where a
// negative value means any station.
bool SqliteBackend::where(std::int64_t atMs, const PlaceFilter& filter, bool all,
                          std::vector<PlaceRecord>* rows, std::string* error) {
    Statement& q = statements_->where;
    q.reset();
    q.bind(1, atMs);
    if (filter.reader.empty())
        q.bindNull(2);
    else
        q.bind(2, filter.reader);
    q.bind(3, filter.station);
    q.bind(4, all ? 1 : 0);
    rows->clear();
    return scan(
        q,
        [&](const PlaceRecord& row) {
            rows->push_back(row);
            return true;
        },
        error);
}

bool SqliteBackend::trail(std::uint32_t tagId, std::int64_t fromMs, std::int64_t toMs,
                          std::vector<PlaceRecord>* rows, std::string* error) {
    Statement& q = statements_->trail;
    q.reset();
    q.bind(1, static_cast<std::int64_t>(tagId));
    q.bind(2, fromMs);
    q.bind(3, toMs);
    rows->clear();
    return scan(
        q,
        [&](const PlaceRecord& row) {
            rows->push_back(row);
            return true;
        },
        error);
}

bool SqliteBackend::events(std::int64_t fromMs, std::int64_t toMs,
                           const std::function<bool(const PlaceRecord&)>& each,
                           std::string* error) {
    Statement& q = statements_->events;
    q.reset();
    q.bind(1, fromMs);
    q.bind(2, toMs);
    return scan(q, each, error);
}

// Each tag present at fromMs, leaves excluded, becomes a presence with its latest arrive or move
// at or before fromMs, or its event time when there is none. Events after fromMs up to toMs are
// then fed to the sweep, only those at or from the reader when one is filtered. For each tag
// finish asks for the first leave or move after toMs, or STILL_THERE.
bool SqliteBackend::visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                           std::vector<Visit>* rows, std::string* error) {
    std::vector<PlaceRecord> atStart;
    if (!where(fromMs, filter, false, &atStart, error)) return false;
    Statements& s = *statements_;
    VisitSweep sweep(filter, fromMs, toMs);
    for (const PlaceRecord& at : atStart) {
        s.arrival.reset();
        s.arrival.bind(1, static_cast<std::int64_t>(at.tagId));
        s.arrival.bind(2, fromMs);
        int step = s.arrival.step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) return fail(error, "cannot read");
        sweep.present(Presence{at, step == SQLITE_ROW ? s.arrival.integer(0) : at.timeMs});
    }
    s.arrival.reset();
    auto feed = [&](const PlaceRecord& event) {
        sweep.event(event);
        return true;
    };
    bool good;
    if (filter.reader.empty()) {
        // fromMs + 1 because the events query includes both ends, and events at fromMs are already
        // in the starting state.
        good = events(fromMs + 1, toMs, feed, error);
    } else {
        s.placeSpan.reset();
        s.placeSpan.bind(1, fromMs);
        s.placeSpan.bind(2, toMs);
        s.placeSpan.bind(3, filter.reader);
        good = scan(s.placeSpan, feed, error);
    }
    if (!good) return false;
    bool lookedUp = true;
    *rows = sweep.finish([&](std::uint32_t tagId) {
        s.leftAfter.reset();
        s.leftAfter.bind(1, static_cast<std::int64_t>(tagId));
        s.leftAfter.bind(2, toMs);
        int step = s.leftAfter.step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) lookedUp = false;
        std::int64_t left = step == SQLITE_ROW ? s.leftAfter.integer(0) : STILL_THERE;
        s.leftAfter.reset();
        return left;
    });
    if (!lookedUp) return fail(error, "cannot read");
    return true;
}

// The range is checked before any query; the counts then start from every tag present at fromMs
// and follow the events after it.
bool SqliteBackend::placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                                std::vector<PlaceCount>* rows, std::string* error) {
    if (!CountSweep::check(fromMs, toMs, stepMs, error)) return false;
    std::vector<PlaceRecord> atStart;
    if (!where(fromMs, PlaceFilter{}, false, &atStart, error)) return false;
    CountSweep sweep(fromMs, toMs, stepMs);
    for (const PlaceRecord& at : atStart) sweep.present(at);
    bool good = events(
        fromMs + 1, toMs,
        [&](const PlaceRecord& event) {
            sweep.event(event);
            return true;
        },
        error);
    if (!good) return false;
    *rows = sweep.finish();
    return true;
}

// Returns every reader name known to the history, sorted by name.
bool SqliteBackend::readers(std::vector<std::string>* names, std::string* error) {
    Statement& q = statements_->readers;
    q.reset();
    names->clear();
    int step;
    while ((step = q.step()) == SQLITE_ROW) names->push_back(q.text(0));
    q.reset();
    if (step != SQLITE_DONE) return fail(error, "cannot read the history");
    return true;
}

}  // namespace

// On failure returns null with failure and error set; the partly opened backend is destroyed here,
// closing its connection.
std::unique_ptr<Backend> openSqlite(const std::string& path, bool forWriting, OpenFailure* failure,
                                    std::string* error) {
    auto backend = std::make_unique<SqliteBackend>();
    if (!backend->open(path, forWriting, failure, error)) return nullptr;
    return backend;
}

}  // namespace store
}  // namespace site
