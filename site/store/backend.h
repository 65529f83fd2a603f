// What keeps the site's history: one interface for a SQLite file and a PostgreSQL database, so
// the recorder writes and the queries ask the same way whichever is behind it. A back end is
// used from one thread at a time; the recorder's writer and each query open their own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "site/history.h"

namespace site {
namespace store {

// The sightings of one tag at one place over one sample period, thinned to one row.
struct SightingRecord {
    std::int64_t timeMs = 0;  // the last sighting of the period
    std::uint32_t tagId = 0;
    std::string reader;
    std::int32_t station = NO_STATION;
    std::int32_t count = 0;
    std::int32_t strongestRssi = NO_VALUE;
    std::int32_t lastRssi = NO_VALUE;
    std::int32_t distanceCm = NO_VALUE;
    std::int32_t distanceCalibratedCm = NO_VALUE;
    std::int32_t distanceErrorCm = NO_VALUE;
    std::int32_t state = 0;
    std::string extraHex;  // the extra bytes as upper-case hex pairs
};

// A reader link that logged in or was lost.
struct LinkRecord {
    std::int64_t timeMs = 0;
    std::string reader;
    bool loggedIn = false;
};

// What one commit writes, in one transaction.
struct Batch {
    std::vector<PlaceRecord> places;
    std::vector<SightingRecord> sightings;
    std::vector<LinkRecord> links;
    bool empty() const { return places.empty() && sightings.empty() && links.empty(); }
};

// Version 1 had no calibrated distances; a writer upgrades it in place.
constexpr int SCHEMA_VERSION = 2;

class Backend : public History {
  public:
    // Writes the whole batch or nothing; false with `error` when the store cannot (it is down,
    // the disk is full): the caller keeps the batch and tries again later.
    virtual bool write(const Batch& batch, std::string* error) = 0;
    // Removes part of what is older than `beforeMs`, a small step at a time so that the writer
    // is never held up for long; `*done` turns true once nothing older is left.
    virtual bool prune(std::int64_t beforeMs, bool* done, std::string* error) = 0;
};

// How a store could not be opened: the command line's fault (a bad URL, a newer schema, a file
// another serve holds) or the store's (cannot be reached or created).
enum class OpenFailure { NONE, REFUSED, UNREACHABLE };

// `where` is a file path or a postgresql:// URL. `forWriting` takes the recorder's place: a
// second writer on the same SQLite file is refused; a reader (query) never creates or upgrades.
std::unique_ptr<Backend> openBackend(const std::string& where, bool forWriting,
                                     OpenFailure* failure, std::string* error);

}  // namespace store
}  // namespace site
