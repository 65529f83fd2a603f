// The site's history as the queries see it: what was where, when. Times are UTC milliseconds
// since 1970; whoever shows them adds the local offset. One interface whatever keeps the history
// (a SQLite file, a PostgreSQL database) so the command line and the browser ask the same way.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace site {

constexpr std::int32_t NO_STATION = -1;
constexpr std::int32_t NO_VALUE = -1;  // an absent distance, error or signal strength
constexpr std::int64_t STILL_THERE = 0;

// One place event as recorded.
struct PlaceRecord {
    std::int64_t timeMs = 0;
    std::string event;  // "arrive", "move", "leave", "battery_low", "battery_ok"
    std::uint32_t tagId = 0;
    std::string reader;
    std::int32_t station = NO_STATION;
    std::string fromReader;  // a move's old place; empty otherwise
    std::int32_t fromStation = NO_STATION;
    std::int32_t rssi = NO_VALUE;
    std::int32_t distanceCm = NO_VALUE;
    std::int32_t distanceCalibratedCm = NO_VALUE;
    std::int32_t distanceErrorCm = NO_VALUE;
    bool lowBattery = false;
};

// A stay of one tag at one place.
struct Visit {
    std::uint32_t tagId = 0;
    std::string reader;
    std::int32_t station = NO_STATION;
    std::int64_t arrivedMs = 0;
    std::int64_t leftMs = STILL_THERE;
    std::int64_t seconds = 0;  // within the asked span
};

// How many tags were at a place at one moment (the history view's chart).
struct PlaceCount {
    std::int64_t timeMs = 0;
    std::string reader;
    std::int32_t station = NO_STATION;
    std::int32_t tags = 0;
};

// Narrows a query to one reader and, within it, one station; empty and NO_STATION: all.
struct PlaceFilter {
    std::string reader;
    std::int32_t station = NO_STATION;
};

class History {
  public:
    virtual ~History() = default;

    // Each tag's place at `atMs`: the tags present then, and with `all` also the last known
    // place of those that had left (their record's event says "leave").
    virtual bool where(std::int64_t atMs, const PlaceFilter& filter, bool all,
                       std::vector<PlaceRecord>* rows, std::string* error) = 0;
    // One tag's place events in [fromMs, toMs], in order.
    virtual bool trail(std::uint32_t tagId, std::int64_t fromMs, std::int64_t toMs,
                       std::vector<PlaceRecord>* rows, std::string* error) = 0;
    // Who was at the filtered places in [fromMs, toMs].
    virtual bool visits(const PlaceFilter& filter, std::int64_t fromMs, std::int64_t toMs,
                        std::vector<Visit>* rows, std::string* error) = 0;
    // Every place event in [fromMs, toMs] in order, handed over one by one (an export can be
    // larger than memory); `each` returns false to stop.
    virtual bool events(std::int64_t fromMs, std::int64_t toMs,
                        const std::function<bool(const PlaceRecord&)>& each,
                        std::string* error) = 0;
    // Tags per place at every `stepMs` from `fromMs` to `toMs`.
    virtual bool placeCounts(std::int64_t fromMs, std::int64_t toMs, std::int64_t stepMs,
                             std::vector<PlaceCount>* rows, std::string* error) = 0;
    // The names of the readers the history has heard of (an unknown one is refused plainly).
    virtual bool readers(std::vector<std::string>* names, std::string* error) = 0;
};

}  // namespace site
